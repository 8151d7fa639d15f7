"""The compiled setup form sets: headers, varstores, forms, question ids, mirrors, defaults and the opcodes that
the setup browser understands."""

import struct

import pytest

import Ifr

S = "FB3B9ECE-4ABA-4933-B49D-B4D67D892351"  # setup variables
F = "20AB3EB1-3C8F-4A4C-B87E-372426066D97"  # factory data
B = "8C372886-D814-4E20-A7C9-88F1A76295FA"  # born-on date
N = "09BD5659-AF36-4DF5-8699-001BB56D67D8"  # network transfer
SETUP_CLASS = "940591D7-BF74-4A56-AFAC-F7A02BEAE023"
DRIVER_CLASS = "E58809F8-FBC1-48E2-883A-A30FDC4B441E"

HEADERS = {
    # form set: GUID, title id, class GUID, tab class, forms in package order
    "Main": ("4D2B0B66-3C1E-4115-B810-30EF8669EB08", 668, SETUP_CLASS, 0xC1,
             [0x0001, 0x0002, 0x0003, 0x000B, 0x0006, 0x0005, 0x0004, 0x000A, 0x8011, 0x8013, 0x0007, 0x0008, 0x0009, 0x000C]),
    "Security": ("D6E5D4DD-1537-4680-B804-676FB7E36DB5", 932, SETUP_CLASS, 0xC2,
                 [0x0001, 0x0002, 0x0003, 0x000C, 0x0007, 0x0008, 0x0009, 0x000A]),
    "Advanced": ("61F90F18-922D-4F5A-BA21-5D11ED8DD1D5", 510, SETUP_CLASS, 0xC8,
                 [0x0001, 0x000D, 0x000B, 0x0002, 0x0005, 0x0006, 0x0007, 0x0008, 0x0009, 0x9005, 0x9004, 0x9006, 0x9007,
                  0x8801, 0x850D, 0x000C]),
    "UefiDrivers": ("23D6D0FE-1F6F-4260-8AE2-5E97BF09B0C9", 980, DRIVER_CLASS, 0xC9, [0x0001]),
}

VARSTORES = {
    "Main": """QZ_BootOptions 6 6 S, PlatformSupport 10 39 S, QzCpuFlags 13 6 S, SetupMiscMemFlags 14 5 S,
        FactoryConfig 18 500 F, BuildId 19 112 F, QZ_MUD 7 390 F, SecurtiyMemFlags 24 9 S, SetupMemFlags 26 4 S,
        FactoryConfigFlags 11 24 F, BiosRollback 37 1 S, BiosMajorMinorVersion 39 4 S, RestoreApplyDisplay 46 4 S,
        MudAndSysIdsDisplay 47 2 S, QzNetUpdateBiosViaNetwork 28672 1 S, QzNetBiosUpdateServerBaseSourceType 28674 1 S,
        QzNetBiosUpdateFrequencyType 28676 1 S, QzNetBiosUpdateAutomaticSetting 28677 1 S,
        QzNetBiosUpdateForceCheckOnNextReboot 28673 1 S, QzNetBiosUpdateServerBaseUserDefinedUrl 28675 512 S,
        QzNetworkTransferOptUseProxy 28928 1 S, QzNetworkTransferOptDnsOptions 28931 1 S,
        QzNetworkTransferOptIpConfigMethods 28932 1 S, QzNetworkTransferOptDataTransferTimeout 28929 2 S,
        QzNetworkTransferOptForceHttpNoCache 28930 1 S, QzNetworkTransferOptProxyServer 28933 512 S,
        QzNetworkTransferOptDns 28934 512 N, QzNetworkTransferOptStaticIp 28935 512 S,
        QzNetworkTransferOptStaticMask 28936 512 S, QzNetworkTransferOptStaticGateway 28937 512 S,
        QZ_UsbTypeCController 43 2 S, QZ_UsbTypeCCount 44 1 S""",
    "Security": """QZ_SecurityOptions 4 15 S, TpmOptions 15 4 S, PlatformSupport 10 39 S, FactoryConfigFlags 11 24 F,
        SetupMiscMemFlags 14 5 S, QZ_TAGS 12 324 S, SecurtiyMemFlags 24 9 S, SetupMemFlags 26 4 S, TpmPolicy 36 1 S,
        PwDisplay 45 2 S, QZ_Tessival 25 12 S, TheftRecoveryFlags 22 33 B, TheftRecoveryUserDisable 23 2 S,
        IntelTechnologiesOptions 32768 12 S, SoftwareGuardTech 32846 8 S, QZ_MbrSaveRestore 27 2 S,
        QZ_GptSaveRestore 41 2 S, A3521D6A 51 1 S, FingerPrintReset 31 1 S, BlockSidAuthSetup 49 2 S""",
    "Advanced": """QZ_SetupLanguage 16 2 S, LegacyPortOptions 1 6 S, QZ_SecurityOptions 4 15 S, QZ_BootOptions 6 6 S,
        QZ_AudioAlert 30 2 S, QZ_LegacyBootOrder 8 104 S, QZ_UefiBootOrder 9 104 S, QZ_DeviceOptions 5 5 S,
        HddOptions 2 2 S, PlatformSupport 10 39 S, SetupMiscMemFlags 14 5 S, SecurtiyMemFlags 24 9 S,
        SetupMemFlags 26 4 S, FactoryConfigFlags 11 24 F, UefiCAState 34 1 S, DeviceGuardState 42 1 S,
        UefiCaAllowDisable 50 1 S, BiosPowerOn 20 11 S, PlatformPortOptions 32769 3 S,
        PlatfromMiscDeviceConfigurations 32771 2 S, PlatfromMiscBuiltInDeviceOptions 32772 5 S,
        PlatfromMiscBootOptions 32774 3 S, QZ_GraphicsConfiguration 17 2 S, MiscMobileKBCBootOptionConfig 32787 2 S,
        BatteryErrorOption 32866 1 S, ConfigChangePrompt 32870 14 S, UmaVideoMemory 32776 13 S,
        HybridGraphicsSetup 32773 23 S, SystemAudioDevice 32836 4 S, SystemAudioInfo 32837 4 S, SmartSoundTech 32839 1 S,
        SmartSoundSupport 32840 1 S, WirelessDevsSupport 34310 3 S, WirelessDevs 34309 9 S, SWRF_LEDCTRL 34306 1 S,
        WirelessDev_ID 34311 31 S, WirelessDevsFeature 34313 15 S, MiscMobileKBCBuiltInConfig 32779 6 S,
        MiscMobileKBCExtendConfig 32789 4 S, CommonBuiltInDevsConfig 32816 4 S, CommonBuiltInDevsSuppress 32817 4 S,
        NfcConfigBuiltinOptions 32865 1 S, NfcOptionImplemented 32864 1 S, DisableBatteryOnNextBoot 34314 1 S,
        CpuPwrMgmt 32785 2 S, DeepS3 32781 1 S, DeepS3Support 32782 1 S, MiscMobileKBCPwrMgmt 32786 1 S,
        WakeOnUSB 32780 1 S, PowerControl 32869 1 S, IntelTechnologiesOptions 32768 12 S, TpmOptions 15 4 S,
        MiscMobileKBCDevConfig 32778 3 S, MiscMobileKBCDevSwapConfig 32792 1 S, TurboBoostOnDCConfig 34305 2 S,
        FlashMediaReader 32838 2 S, ExUsbPortConfig2 32848 85 S, ExUsbPortImplementation2 32849 30 S,
        SmartCard 32783 3 S, DriveEnable 32882 12 S, SlotTypeImplemented 32883 12 S, MeOptions 32770 42 S,
        ElectronicLabel 32784 10 S, ChipsetAdvancedSetupoptions 32867 172 S, SoftwareGuardTech 32846 8 S,
        QzHostBaseMacAddress 34057 5 S, QzHBMAPriorityList 34058 21 S, QzHBMAAddressSubmit 34059 18 S,
        QzHBMAEmbeddedLanConfig 34070 7 S, QZ_UsbControlOptions 29 1 S, QZ_UsbTypeCController 43 2 S,
        QZ_UsbTypeCCount 44 1 S""",
    "UefiDrivers": "",
}
GUIDS = {"S": S, "F": F, "B": B, "N": N}

# Hidden mirror questions: id, variable, byte (the two 16-bit mirrors of Main map two bytes).
MIRRORS = {
    "Main": """001E SetupMiscMemFlags 0, 001F RestoreApplyDisplay 0, 0020 FactoryConfigFlags 14, 0021 PlatformSupport 26,
        0022 PlatformSupport 31, 0023 PlatformSupport 38, 0024 PlatformSupport 1, 0025 PlatformSupport 0,
        0026 SetupMemFlags 1, 0027 SetupMemFlags 0, 0028 QZ_UsbTypeCCount 0, 0029 PlatformSupport 16,
        002A PlatformSupport 7, 002B QzCpuFlags 1, 002C QzCpuFlags 4, 002D QzCpuFlags 0, 002E QzCpuFlags 2,
        002F SetupMemFlags 2, 0030 RestoreApplyDisplay 3, 0031 RestoreApplyDisplay 2, 0032 RestoreApplyDisplay 1,
        0033 MudAndSysIdsDisplay 1, 0034 MudAndSysIdsDisplay 0, 0035 SecurtiyMemFlags 7""",
    "Security": """001A QZ_Tessival 3, 001B QZ_Tessival 0, 001C QZ_Tessival 10, 001D QZ_Tessival 11, 001E QZ_Tessival 2,
        001F QZ_Tessival 1, 0020 QZ_Tessival 8, 0021 SetupMiscMemFlags 1, 0022 QZ_GptSaveRestore 1,
        0023 QZ_MbrSaveRestore 1, 0024 SetupMiscMemFlags 0, 0025 SecurtiyMemFlags 0, 0026 PlatformSupport 25,
        0027 PlatformSupport 27, 0028 TheftRecoveryUserDisable 0, 0029 FactoryConfigFlags 2, 002A TheftRecoveryFlags 32,
        002B SoftwareGuardTech 0, 002C IntelTechnologiesOptions 1, 002D IntelTechnologiesOptions 0,
        002E FactoryConfigFlags 4, 002F IntelTechnologiesOptions 5, 0030 PlatformSupport 24, 0031 SetupMiscMemFlags 3,
        0032 SetupMiscMemFlags 2, 0033 PwDisplay 1, 0034 PwDisplay 0""",
    "Advanced": """0154 SetupMiscMemFlags 0, 0155 PlatformSupport 31, 0156 QzHostBaseMacAddress 1, 0157 SoftwareGuardTech 1,
        0158 ElectronicLabel 9, 0159 ElectronicLabel 8, 015A ElectronicLabel 7, 015B ElectronicLabel 6,
        015C ElectronicLabel 5, 015D ElectronicLabel 4, 015E ElectronicLabel 3, 015F ElectronicLabel 2,
        0160 ElectronicLabel 1, 0161 ElectronicLabel 0, 0162 MeOptions 3, 0163 PlatformSupport 13, 0164 DeepS3Support 0,
        0165 QZ_SecurityOptions 7, 0166 QZ_UsbTypeCController 0, 0167 QZ_UsbTypeCCount 0, 0168 PlatformSupport 32,
        0169 SlotTypeImplemented 11, 016A SlotTypeImplemented 10, 016B SlotTypeImplemented 9, 016C SlotTypeImplemented 8,
        016D SlotTypeImplemented 7, 016E SlotTypeImplemented 6, 016F SlotTypeImplemented 5, 0170 SlotTypeImplemented 4,
        0171 SlotTypeImplemented 3, 0172 SlotTypeImplemented 2, 0173 SlotTypeImplemented 1, 0174 SlotTypeImplemented 0,
        0175 SmartCard 2, 0176 ExUsbPortImplementation2 21, 0177 ExUsbPortImplementation2 20,
        0178 ExUsbPortImplementation2 19, 0179 ExUsbPortImplementation2 18, 017A ExUsbPortImplementation2 17,
        017B ExUsbPortImplementation2 15, 017C ExUsbPortImplementation2 16, 017D ExUsbPortImplementation2 14,
        017E ExUsbPortImplementation2 10, 017F ExUsbPortImplementation2 11, 0180 ExUsbPortImplementation2 8,
        0181 ExUsbPortImplementation2 9, 0182 ExUsbPortImplementation2 12, 0183 ExUsbPortImplementation2 6,
        0184 ExUsbPortImplementation2 7, 0185 ExUsbPortImplementation2 4, 0186 ExUsbPortImplementation2 5,
        0187 ExUsbPortImplementation2 13, 0188 ExUsbPortImplementation2 2, 0189 ExUsbPortImplementation2 3,
        018A ExUsbPortImplementation2 0, 018B ExUsbPortImplementation2 1, 018C FlashMediaReader 1,
        018D PlatformSupport 23, 018E PlatformSupport 22, 018F PlatformSupport 21, 0190 PlatformSupport 20,
        0191 PlatformSupport 19, 0192 PlatformSupport 18, 0193 SetupMiscMemFlags 1, 0194 NfcOptionImplemented 0,
        0195 CommonBuiltInDevsSuppress 3, 0196 CommonBuiltInDevsSuppress 2, 0197 CommonBuiltInDevsSuppress 1,
        0198 CommonBuiltInDevsSuppress 0, 0199 MiscMobileKBCBuiltInConfig 5, 019A MiscMobileKBCBuiltInConfig 0,
        019B PlatformSupport 31, 019C WirelessDevsSupport 0, 019D WirelessDevsSupport 1, 019E PlatformSupport 4,
        019F WirelessDev_ID 28, 01A0 PlatformSupport 6, 01A1 PlatformSupport 2, 01A2 PlatformSupport 5,
        01A3 WirelessDevsSupport 2, 01A4 SmartSoundSupport 0, 01A5 SystemAudioInfo 3, 01A6 SystemAudioInfo 2,
        01A7 SystemAudioInfo 1, 01A8 SystemAudioInfo 0, 01A9 HybridGraphicsSetup 2, 01AA HybridGraphicsSetup 11,
        01AB HybridGraphicsSetup 1, 01AC UmaVideoMemory 2, 01AD UmaVideoMemory 1, 01AE PlatfromMiscBuiltInDeviceOptions 2,
        01AF TurboBoostOnDCConfig 0, 01B0 IntelTechnologiesOptions 9, 01B1 IntelTechnologiesOptions 5,
        01B2 IntelTechnologiesOptions 2, 01B3 IntelTechnologiesOptions 4, 01B4 IntelTechnologiesOptions 3,
        01B5 IntelTechnologiesOptions 11, 01B6 IntelTechnologiesOptions 7, 01B7 PlatformSupport 17,
        01B8 QZ_AudioAlert 1, 01B9 PlatformSupport 37, 01BA SetupMiscMemFlags 4, 01BB SetupMiscMemFlags 2,
        01BC QZ_SecurityOptions 8, 01BD SecurtiyMemFlags 8, 01BE SecurtiyMemFlags 7, 01BF UefiCaAllowDisable 0,
        01C0 QZ_SecurityOptions 9, 01C1 SecurtiyMemFlags 6, 01C2 ChipsetAdvancedSetupoptions 0, 01C3 MeOptions 0,
        01C4 PlatformSupport 7, 01C5 QZ_GraphicsConfiguration 0""",
}
WIDE_MIRRORS = {("Main", 0x002C), ("Main", 0x002E)}


def ranges(*spans):
    return {q for span in spans for q in ([span] if isinstance(span, int) else range(span[0], span[1] + 1))}


CALLBACKS = {
    "Main": ranges((0x1001, 0x100E), 0x2000, 0x2005, 0x100F, 0x1010, 0x3017, 0x7002, 0x7003, 0x7005, 0x7006, 0x7100,
                   0x7101, (0x7103, 0x7106)),
    "Security": ranges(0x2014, 0x2015, 0x2027, 0x2028, 0x201C, 0x201D, 0x000F, 0x0010, 0x0011, 0x2016, 0x2017, 0x2018,
                       0x3011, 0x3012, 0x2026, 0x2022, 0x2020, 0x2021, 0x201E, 0x201F, 0x301B),
    "Advanced": ranges(0x8513, 0x3003, 0x3004, 0x3019, 0x201A, 0x201B, 0x000F, 0x0018, 0x3010, 0xA0A0, 0x8600, 0x0045,
                       0x860B, 0x8603, 0x3002, 0x8800, 0x8604, 0x00AA, 0x00AB, 0x00AF, 0x00B0, 0x00B1, (0x8500, 0x8508),
                       0x850C, 0x8514),
    "UefiDrivers": {0xF001},
}


def varstore_table(name):
    entries = [entry.split() for entry in VARSTORES[name].replace("\n", " ").split(",") if entry.strip()]
    return [(int(i), n, int(size), GUIDS[g]) for n, i, size, g in entries]


def mirror_table(name):
    entries = [entry.split() for entry in MIRRORS.get(name, "").replace("\n", " ").split(",") if entry.strip()]
    return [(int(qid, 16), variable, int(byte)) for qid, variable, byte in entries]


@pytest.mark.parametrize("name", HEADERS)
def test_header_forms_and_varstores(form_sets, name):
    guid, title, class_guid, tab_class, forms = HEADERS[name]
    formset = form_sets[name]
    assert (formset.guid, formset.title, formset.help, formset.class_guids) == (guid, title, 501, [class_guid])
    assert (formset.tab_class, formset.subclass) == (tab_class, 0)
    assert sorted(formset.default_stores) == [(0, 0), (1, 0)]
    assert [form for form, _ in formset.forms] == forms
    declared = [(i, *formset.varstores[i]) for i in formset.varstore_order]
    assert [(i, n, size, g) for i, n, g, size in declared] == varstore_table(name)


def test_a_varstore_id_names_one_variable_everywhere(form_sets):
    seen = {}
    for formset in form_sets.values():
        for store_id, store in formset.varstores.items():
            assert seen.setdefault(store_id, store) == store, f"varstore {store_id} differs between form sets"
    assert len(seen) == 107


@pytest.mark.parametrize("name", ["Main", "Security", "Advanced"])
def test_mirrors_close_the_last_form(form_sets, name):
    formset = form_sets[name]
    last_form = formset.forms[-1][0]
    items = [item for item in formset.items if item.form == last_form]
    mirrors = [item for item in items if item.conditions and item.conditions[0].kind == Ifr.DISABLE_IF]
    assert items[-len(mirrors):] == mirrors, "something follows the mirror block"
    assert all(item.conditions[0].program == [("true",)] for item in mirrors)
    names = {i: n for i, (n, _, _) in formset.varstores.items()}
    assert [(item.question, names[item.varstore], item.offset) for item in mirrors] == mirror_table(name)
    for item in mirrors:
        wide = (name, item.question) in WIDE_MIRRORS
        assert item.opcode == Ifr.NUMERIC and (item.prompt, item.help) == (0, 0)
        assert (item.size, item.minimum, item.maximum, item.step) == ((2, 0, 65535, 0) if wide else (1, 0, 255, 0))
        assert item.flags & 0xFF == 0 and not item.defaults


@pytest.mark.parametrize("name", HEADERS)
def test_conditions_use_only_what_the_browser_evaluates(form_sets, name):
    formset = form_sets[name]
    assert formset.expression_opcodes <= {Ifr.EQ_ID_VAL, Ifr.AND, Ifr.OR, Ifr.NOT, Ifr.TRUE}
    assert formset.true_outside_disable_if == 0
    assert formset.conditions_in_question_scope == 0
    questions = formset.questions()
    for item in formset.items:
        for condition in item.conditions + formset.form_conditions.get(item.form, []):
            for step in condition.program:
                assert step[0] != "eq" or step[1] in questions, f"condition tests unknown question 0x{step[1]:04X}"


@pytest.mark.parametrize("name", HEADERS)
def test_question_ids_are_unique_and_callbacks_are_the_listed_ones(form_sets, name):
    formset = form_sets[name]
    ids = [item.question for item in formset.items if item.question is not None]
    assert len(ids) == len(set(ids))
    assert {item.question for item in formset.items if item.question is not None and item.flags & Ifr.FLAG_CALLBACK} == CALLBACKS[name]


def test_visible_numerics_are_sixteen_bits(form_sets):
    for formset in form_sets.values():
        for item in formset.items:
            if item.opcode == Ifr.NUMERIC and item.prompt:
                assert item.size == 2, f"{formset.name} 0x{item.question:04X}"


def option_values(item):
    return [value for value, _, _ in item.options]


def default_of(item):
    """The answer's default in default store 0: a DEFAULT opcode, an option's default flag or the check box flag."""
    values = [int.from_bytes(raw, "little") for store, raw in item.defaults if store == 0]
    values += [value for value, _, flags in item.options if flags & 0x10]
    if item.opcode == Ifr.CHECKBOX and item.flags >> 8 & 0x01:
        values.append(1)
    assert len(values) <= 1
    return values[0] if values else None


DEFAULTS = [
    ("Main", 0x0011, 0), ("Main", 0x0012, 1), ("Main", 0x0016, 0), ("Main", 0x7001, 0), ("Main", 0x0017, 2),
    ("Main", 0x7106, 0), ("Main", 0x0019, 0), ("Main", 0x001A, 30), ("Main", 0x0015, None),
    ("Security", 0x0008, 8), ("Security", 0x2016, 1), ("Security", 0x000E, None), ("Security", 0x3012, None),
    ("Advanced", 0x0010, 1), ("Advanced", 0x0011, 1), ("Advanced", 0x0012, 1), ("Advanced", 0x0019, 1),
    ("Advanced", 0x001A, 1), ("Advanced", 0x001B, 1), ("Advanced", 0x0023, 1), ("Advanced", 0x3001, 0),
    ("Advanced", 0x3002, None), ("Advanced", 0x3003, None), ("Advanced", 0x0045, 1), ("Advanced", 0x860B, 0),
    ("Advanced", 0x004C, 1), ("Advanced", 0x0051, 1), ("Advanced", 0x0087, 10), ("Advanced", 0x00A1, 0),
    ("Advanced", 0x00AF, 0), ("Advanced", 0x00B1, 0), ("Advanced", 0x850C, 1), ("Advanced", 0x00B4, None),
    ("Advanced", 0x0141, 6), ("Advanced", 0x0143, 4), ("Advanced", 0x0145, 8), ("Advanced", 0x0147, 2),
    ("Advanced", 0x0149, 10), ("Advanced", 0x0142, 2), ("Advanced", 0x014A, 2), ("Advanced", 0x0152, 0),
]


@pytest.mark.parametrize("name, qid, expected", DEFAULTS)
def test_defaults(form_sets, name, qid, expected):
    assert default_of(form_sets[name].questions()[qid]) == expected


def test_date_and_time_live_in_the_clock_with_their_defaults(form_sets):
    questions = form_sets["Main"].questions()
    date, time = questions[0x001C], questions[0x001D]
    assert (date.opcode, date.varstore, date.flags >> 8) == (Ifr.DATE, 0, 0x10)
    assert (time.opcode, time.varstore, time.flags >> 8) == (Ifr.TIME, 0, 0x14)
    assert [(store, struct.unpack("<HBB", raw)) for store, raw in date.defaults] == [(0, (2015, 1, 1))]
    assert [(store, tuple(raw)) for store, raw in time.defaults] == [(0, (12, 30, 0))]


def test_numeric_ranges(form_sets):
    ranges_expected = [("Main", 0x001A, 1, 65535, 1), ("Security", 0x0008, 4, 32, 1), ("Advanced", 0x0087, 10, 100, 10),
                       ("Advanced", 0x0141, 0, 63, 1), ("Advanced", 0x0152, 0, 23, 1), ("Advanced", 0x0153, 0, 59, 1)]
    for name, qid, low, high, step in ranges_expected:
        item = form_sets[name].questions()[qid]
        assert (item.minimum, item.maximum, item.step) == (low, high, step)


def test_chipset_and_root_port_layout(form_sets):
    advanced = form_sets["Advanced"]
    questions = advanced.questions()
    chipset = advanced.varstore_id("ChipsetAdvancedSetupoptions")
    for port in range(24):
        first = 0x00C8 + 5 * port
        assert [(questions[first + k].varstore, questions[first + k].offset) for k in range(5)] == [
            (chipset, base + port) for base in (31, 55, 79, 103, 127)]
    assert questions[0x013F].offset == 150 and questions[0x0140].offset == 151
    assert (questions[0x00B4].offset, questions[0x00B4].size) == (3, 4) and 48 in option_values(questions[0x00B4])
    assert (questions[0x00C5].offset, questions[0x00C5].size) == (26, 4)
    assert option_values(questions[0x00C4]) == [0, 2] and option_values(questions[0x0140]) == [0, 1]
    assert [questions[0x0141 + 2 * i].offset for i in range(5)] == [152, 154, 156, 158, 160]
    assert [questions[0x0142 + 2 * i].offset for i in range(5)] == [162, 164, 166, 168, 170]


def labels(formset, form):
    return [item.label for item in formset.items if item.form == form and item.label is not None]


def test_labels(form_sets):
    assert labels(form_sets["Security"], 0x0008) == [0x000A, 0xFFFF]
    assert labels(form_sets["Security"], 0x000A) == [0x0001, 0x0002]
    assert labels(form_sets["Advanced"], 0x0001) == [0x0001, 0xFFFF]
    assert labels(form_sets["Advanced"], 0x0002) == [0x0004, 0xFFFF, 0x0003, 0xFFFF]
    assert labels(form_sets["Advanced"], 0x0009) == [0x000A, 0xFFFF]
    assert labels(form_sets["Advanced"], 0x850D) == [0x850E, 0xFFFF, 0x8512, 0xFFFF, 0x8510, 0xFFFF]


def test_only_the_electronic_labels_form_is_suppressed_whole(form_sets):
    wrapped = [(name, form) for name, formset in form_sets.items() for form, c in formset.form_conditions.items() if c]
    assert wrapped == [("Advanced", 0x9006)]


GOTOS = {
    "Main": {0x0001: 0x0002, 0x0002: 0x000A, 0x0003: 0x000C, 0x0004: 0x0007, 0x0005: 0x0008, 0x0006: 0x0009,
             0x0007: 0x000B, 0x0008: 0x0006, 0x0009: 0x0005, 0x000A: 0x0004, 0x000B: 0x0003, 0x000C: 0x0002,
             0x1003: 0x0001, 0x000D: 0x0001, 0x000E: 0x0001, 0x000F: 0x0001, 0x0010: 0x0001, 0x0013: 0x8011,
             0x0014: 0x8013},
    "Security": {0x0001: 0x0002, 0x0003: 0x0003, 0x0005: 0x000C, 0x0007: 0x0007, 0x0015: 0x0008, 0x0016: 0x000A,
                 0x0018: 0x0001, 0x301B: 0x0009, 0x0019: 0x0008},
    "Advanced": {0x0001: 0x000D, 0x0002: 0x000C, 0x0003: 0x0002, 0x0004: 0x000B, 0x0005: 0x0005, 0x0006: 0x0006,
                 0x0007: 0x0007, 0x0008: 0x0008, 0x0009: 0x0009, 0x000A: 0x9005, 0x000B: 0x9004, 0x000C: 0x9006,
                 0x000D: 0x9007, 0x8513: 0x850D, 0x00C7: 0x8801},
    "UefiDrivers": {0xF001: 0x0001},
}


@pytest.mark.parametrize("name", GOTOS)
def test_links_lead_to_their_forms(form_sets, name):
    formset = form_sets[name]
    links = {item.question: item.target_form for item in formset.items if item.opcode == Ifr.REF}
    assert links == GOTOS[name]


OPTIONS = [
    ("Advanced", 0x000F, [(v, str(5 * v)) for v in range(13)]),
    ("Advanced", 0x3003, list(enumerate(["English", "Deutsch", "Español", "Italiano", "Français", "日本語", "Português",
                                          "Dansk", "Svenska", "Nederlands", "Norsk", "Suomi", "简体中文", "繁體中文"]))),
    ("Security", 0x000E, [(1, "Honor"), (0, "Ignore")]),
    ("Advanced", 0x00B6, [(0, "Auto")] + [(v, f"{256 * (v + 1)} MB") for v in range(1, 12)]),
    ("Advanced", 0x00B3, [(0, "128 MB"), (1, "256 MB"), (3, "512 MB"), (7, "1024 MB"), (15, "2048 MB"), (31, "4096 MB")]),
    ("Advanced", 0x00C4, [(0, "Disabled"), (2, "L1")]),
    ("Advanced", 0x013E, [(0, "Disable"), (1, "L1_1"), (2, "L1_2"), (3, "L1_1_2 ")]),
    ("Advanced", 0x002F, [(1, "Hybrid Graphics"), (2, "Discrete Graphics"), (3, "Auto")]),
    ("Advanced", 0x860B, [(1, "Next shut down"), (0, "Do not disable")]),
    ("Main", 0x0017, [(0, "Daily"), (1, "Weekly"), (2, "Monthly")]),
    ("Main", 0x0016, [(0, "Manufacturer's Web Site"), (1, "Custom URL")]),
]


@pytest.mark.parametrize("name, qid, expected", OPTIONS)
def test_option_values_and_texts(form_sets, english, name, qid, expected):
    assert [(value, english[text]) for value, text, _ in form_sets[name].questions()[qid].options] == expected


def test_help_strings(form_sets):
    advanced = form_sets["Advanced"].questions()
    assert [advanced[q].help for q in range(0x002D, 0x0031)] == [42, 43, 44, 45]
    assert {advanced[q].help for q in range(0x0054, 0x005C)} == {120}
    assert {advanced[q].help for q in range(0x0095, 0x009B)} == {189}
    assert {advanced[q].help for q in range(0x009B, 0x00A1)} == {188}
    assert {advanced[q].help for q in range(0x014B, 0x0152)} == {491}
    assert advanced[0x0152].help == 501


# Where the visible questions store their answers: id, variable, byte.
STORAGE = {
    "Advanced": """000E UefiCAState 0, 000F QZ_BootOptions 3, 0010 QZ_BootOptions 4, 0011 QZ_BootOptions 5,
        0012 QZ_BootOptions 0, 0013 MiscMobileKBCBootOptionConfig 0, 0014 MiscMobileKBCBootOptionConfig 1,
        0015 BatteryErrorOption 0, 0016 ConfigChangePrompt 0, 0017 ConfigChangePrompt 1,
        0018 QZ_AudioAlert 0, 0019 QZ_DeviceOptions 1, 001A QZ_UefiBootOrder 77,
        001B QZ_LegacyBootOrder 77, 001C IntelTechnologiesOptions 8, 001D IntelTechnologiesOptions 6,
        001E IntelTechnologiesOptions 10, 001F IntelTechnologiesOptions 0, 0020 MiscMobileKBCDevConfig 2,
        0021 MiscMobileKBCDevSwapConfig 0, 0022 MiscMobileKBCDevConfig 0, 0023 QZ_DeviceOptions 0,
        0024 QZ_DeviceOptions 4, 0025 PlatfromMiscBuiltInDeviceOptions 3, 0031 SystemAudioDevice 0,
        0032 SystemAudioDevice 1, 0033 SystemAudioDevice 2, 0034 SystemAudioDevice 3,
        0035 SmartSoundTech 0, 0036 WirelessDevs 6, 0037 WirelessDevs 7, 0038 WirelessDevs 1,
        0039 WirelessDevs 2, 003A WirelessDevs 0, 003B WirelessDevs 3, 003C WirelessDevs 3,
        003D WirelessDevs 4, 003E WirelessDevs 5, 003F WirelessDevs 8, 0040 WirelessDevsFeature 0,
        0041 MiscMobileKBCBuiltInConfig 4, 0042 MiscMobileKBCBuiltInConfig 1,
        0043 MiscMobileKBCExtendConfig 0, 0044 MiscMobileKBCBuiltInConfig 3,
        0045 MiscMobileKBCBuiltInConfig 2, 0046 CommonBuiltInDevsConfig 0, 0047 CommonBuiltInDevsConfig 0,
        0048 CommonBuiltInDevsConfig 1, 0049 CommonBuiltInDevsConfig 2, 004A CommonBuiltInDevsConfig 3,
        004B NfcConfigBuiltinOptions 0, 00A3 CpuPwrMgmt 0, 00A4 CpuPwrMgmt 1, 00A5 MiscMobileKBCPwrMgmt 0,
        00A6 WakeOnUSB 0, 00A7 MeOptions 9, 00A8 MeOptions 4, 00A9 MeOptions 32, 00AA MeOptions 5,
        00AB MeOptions 1, 00AC MeOptions 33, 00AD MeOptions 2, 00AE MeOptions 11, 00AF MeOptions 12,
        00B0 MeOptions 13, 00B1 MeOptions 19, 2019 SecurtiyMemFlags 2, 201A SecurtiyMemFlags 3,
        201B SecurtiyMemFlags 5, 3002 QZ_BootOptions 2, 3010 SetupMemFlags 3, 3019 SecurtiyMemFlags 4,
        301A DeviceGuardState 0, 8600 TurboBoostOnDCConfig 1, 8604 PowerControl 0,
        860B DisableBatteryOnNextBoot 0, 8800 DeepS3 0, A0A0 IntelTechnologiesOptions 1,
        00B2 ChipsetAdvancedSetupoptions 1, 00B3 ChipsetAdvancedSetupoptions 2,
        00B4 ChipsetAdvancedSetupoptions 3, 00B5 ChipsetAdvancedSetupoptions 7,
        00B6 ChipsetAdvancedSetupoptions 9, 00B7 ChipsetAdvancedSetupoptions 11,
        00B8 ChipsetAdvancedSetupoptions 13, 00B9 ChipsetAdvancedSetupoptions 14,
        00BA ChipsetAdvancedSetupoptions 15, 00BB ChipsetAdvancedSetupoptions 16,
        00BC ChipsetAdvancedSetupoptions 17, 00BD ChipsetAdvancedSetupoptions 18,
        00BE ChipsetAdvancedSetupoptions 19, 00BF ChipsetAdvancedSetupoptions 20,
        00C0 ChipsetAdvancedSetupoptions 21, 00C1 ChipsetAdvancedSetupoptions 22,
        00C2 ChipsetAdvancedSetupoptions 23, 00C3 ChipsetAdvancedSetupoptions 24,
        00C4 ChipsetAdvancedSetupoptions 25, 00C5 ChipsetAdvancedSetupoptions 26,
        00C6 ChipsetAdvancedSetupoptions 30""",
    "Main": """0011 BiosRollback 0, 0012 QzNetUpdateBiosViaNetwork 0,
        0015 QzNetBiosUpdateForceCheckOnNextReboot 0, 0016 QzNetBiosUpdateServerBaseSourceType 0,
        0017 QzNetBiosUpdateFrequencyType 0, 0018 QzNetworkTransferOptUseProxy 0,
        0019 QzNetworkTransferOptDnsOptions 0, 001A QzNetworkTransferOptDataTransferTimeout 0,
        001B QzNetworkTransferOptForceHttpNoCache 0, 001E SetupMiscMemFlags 0, 001F RestoreApplyDisplay 0,
        0020 FactoryConfigFlags 14, 0021 PlatformSupport 26, 0022 PlatformSupport 31,
        0023 PlatformSupport 38, 0024 PlatformSupport 1, 0025 PlatformSupport 0,
        7001 QzNetBiosUpdateAutomaticSetting 0, 7106 QzNetworkTransferOptIpConfigMethods 0""",
    "Security": """0002 FingerPrintReset 0, 0004 A3521D6A 0, 0006 QZ_SecurityOptions 10, 0008 QZ_SecurityOptions 0,
        0009 QZ_SecurityOptions 2, 000A QZ_SecurityOptions 3, 000B QZ_SecurityOptions 4,
        000C QZ_SecurityOptions 5, 000D QZ_SecurityOptions 6, 000E QZ_SecurityOptions 11,
        000F QZ_SecurityOptions 12, 0010 QZ_SecurityOptions 13, 0011 QZ_SecurityOptions 14,
        0012 TpmPolicy 0, 001A QZ_Tessival 3, 001B QZ_Tessival 0, 001C QZ_Tessival 10, 001D QZ_Tessival 11,
        001E QZ_Tessival 2, 001F QZ_Tessival 1, 0020 QZ_Tessival 8, 0021 SetupMiscMemFlags 1,
        0022 QZ_GptSaveRestore 1, 2016 TpmOptions 0, 2017 TpmOptions 1, 2018 TpmOptions 2,
        3011 IntelTechnologiesOptions 2, 3012 SoftwareGuardTech 1, 2026 QZ_Tessival 9""",
}


def storage_table(name):
    entries = [entry.split() for entry in STORAGE[name].replace("\n", " ").split(",") if entry.strip()]
    return {int(qid, 16): (variable, int(byte)) for qid, variable, byte in entries}


def rule_based_storage():
    """The questions that the pages describe by rule rather than one by one."""
    table = {}
    groups = [(0x0053, 0, 8), (0x005C, 11, 10), (0x0068, 22, 6), (0x0070, 33, 6), (0x0078, 44, 6), (0x007F, 55, 6)]
    first_port = {0x0053: 0x0054, 0x005C: 0x005D, 0x0068: 0x0069, 0x0070: 0x0071, 0x0078: 0x0079, 0x007F: 0x0080}
    for box, byte, ports in groups:
        table[box] = ("ExUsbPortConfig2", byte)
        table.update({first_port[box] + k: ("ExUsbPortConfig2", byte + 1 + k) for k in range(ports)})
    table.update({0x0067: ("ExUsbPortConfig2", 67), 0x006F: ("ExUsbPortConfig2", 66), 0x0077: ("ExUsbPortConfig2", 66),
                  0x0086: ("ExUsbPortConfig2", 68), 0x0087: ("ExUsbPortConfig2", 69)})
    for pair, byte in zip(range(0x0088, 0x0094, 2), (72, 71, 73, 74, 75, 76)):  # rear, front, left, right, top, bottom
        table[pair] = table[pair + 1] = ("ExUsbPortConfig2", byte)
    table.update({0x004C + k: ("LegacyPortOptions", k) for k in range(6)})
    table.update({0x0095 + k: ("DriveEnable", k) for k in range(12)})
    table.update({0x014B + k: ("BiosPowerOn", k) for k in range(7)})
    table.update({0x0152: ("BiosPowerOn", 7), 0x0153: ("BiosPowerOn", 9), 0x0052: ("FlashMediaReader", 0),
                  0x3003: ("QZ_SetupLanguage", 0), 0x3004: ("QZ_SetupLanguage", 1)})
    table.update({q: ("UmaVideoMemory", 0) for q in range(0x0026, 0x002D)})
    table.update({q: ("HybridGraphicsSetup", 0) for q in range(0x002D, 0x0031)})
    return table


@pytest.mark.parametrize("name", ["Main", "Security", "Advanced"])
def test_questions_store_where_the_pages_say(form_sets, name):
    formset = form_sets[name]
    questions = formset.questions()
    expected = storage_table(name) | (rule_based_storage() if name == "Advanced" else {})
    actual = {qid: (formset.varstores[questions[qid].varstore][0], questions[qid].offset) for qid in expected}
    assert actual == expected


# The kind of each question the pages list in their tables.
KINDS = {
    ("Main", "goto"): [0x0001, 0x0002, 0x0003, 0x0004, 0x0005, 0x0006, 0x0007, 0x0008, 0x0009, 0x000A, 0x0013, 0x0014],
    ("Main", "action"): [0x1001, 0x1002, 0x1007, 0x3017, 0x7002, 0x7003, 0x7005, 0x7006, 0x7100, 0x7101, 0x7103, 0x7104,
        0x7105],
    ("Main", "checkbox"): [0x0012, 0x0015, 0x0018, 0x001B],
    ("Main", "one-of"): [0x0011, 0x0016, 0x0017, 0x0019, 0x7001, 0x7106],
    ("Main", "numeric"): [0x001A],
    ("Security", "goto"): [0x0001, 0x0003, 0x0005, 0x0007, 0x0019, 0x301B],
    ("Security", "action"): [0x2014, 0x2015, 0x201C, 0x201E, 0x201F, 0x2020, 0x2021, 0x2022, 0x2027, 0x2028],
    ("Security", "checkbox"): [0x0002, 0x0004, 0x0006, 0x0009, 0x000A, 0x000B, 0x000C, 0x000D, 0x000F, 0x0010, 0x0011, 0x2017,
        0x2026, 0x3011],
    ("Security", "one-of"): [0x000E, 0x0012, 0x2016, 0x2018, 0x3012],
    ("Security", "numeric"): [0x0008],
    ("Advanced", "goto"): [0x00C7],
    ("Advanced", "checkbox"): [0x000E, 0x0010, 0x0011, 0x0012, 0x0013, 0x0014, 0x0015, 0x0016, 0x0017, 0x0018, 0x0019, 0x001A,
        0x001B, 0x001C, 0x001D, 0x001E, 0x001F, 0x0020, 0x0021, 0x0022, 0x0023, 0x0025, 0x0031, 0x0032,
        0x0033, 0x0034, 0x0035, 0x0036, 0x0037, 0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E,
        0x003F, 0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0046, 0x0047, 0x0048, 0x0049, 0x004A, 0x004B,
        0x00A3, 0x00A4, 0x00A5, 0x00A6, 0x00A7, 0x00A8, 0x00A9, 0x00AC, 0x00AD, 0x00AE, 0x201A, 0x201B,
        0x3002, 0x3010, 0x3019, 0x8600, 0x8604, 0x8800, 0xA0A0],
    ("Advanced", "one-of"): [0x000F, 0x0024, 0x0045, 0x00AA, 0x00AB, 0x00AF, 0x00B0, 0x00B1, 0x2019, 0x301A, 0x860B],
}
OPCODES = {"goto": Ifr.REF, "action": Ifr.ACTION, "checkbox": Ifr.CHECKBOX, "one-of": Ifr.ONE_OF, "numeric": Ifr.NUMERIC}


@pytest.mark.parametrize("name, kind", KINDS)
def test_question_kinds(form_sets, name, kind):
    questions = form_sets[name].questions()
    assert {qid: questions[qid].opcode for qid in KINDS[(name, kind)]} == dict.fromkeys(KINDS[(name, kind)], OPCODES[kind])


def test_only_the_two_listed_questions_ask_for_a_reset(form_sets):
    reset_required = 0x10  # a flag of the question header, the low byte here
    flagged = {(name, item.question) for name, formset in form_sets.items() for item in formset.items
               if item.question is not None and item.flags & reset_required}
    assert flagged == {("Main", 0x0012), ("Security", 0x3012)}
