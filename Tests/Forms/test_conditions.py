"""What the pages show for given variable contents, evaluated from the compiled conditions as the browser does."""

import pytest

import Ifr

EDITABLE = {"SetupMiscMemFlags": {0: 1}}


def page(form_sets, name, **variables):
    merged = {key: dict(value) for key, value in EDITABLE.items()}
    for variable, contents in variables.items():
        merged.setdefault(variable, {}).update(contents)
    return Ifr.Page(form_sets[name], merged)


def states(form_sets, name, form, **variables):
    return page(form_sets, name, **variables).question_states(form)


def shown_texts(form_sets, name, form, english, **variables):
    view = page(form_sets, name, **variables)
    return [english[item.prompt] for item, state in view.visible(form) if item.opcode == Ifr.TEXT]


@pytest.mark.parametrize("variant, question, values", [
    (1, 0x0026, [0, 1]), (5, 0x002A, [0, 1, 2, 3, 4, 5]), (240, 0x002B, [1, 2, 3, 4]), (129, 0x002C, [0, 1, 2, 3]),
    (7, None, None),
])
def test_video_memory_variant(form_sets, variant, question, values):
    shown = states(form_sets, "Advanced", 0x0006, UmaVideoMemory={1: 1, 2: variant})
    video = [q for q in range(0x0026, 0x002D) if q in shown]
    assert video == ([question] if question else [])
    if question:
        assert [v for v, _, _ in form_sets["Advanced"].questions()[question].options] == values


def test_front_usb_ports_follow_the_port_count(form_sets):
    front_ports = list(range(0x0054, 0x005C))
    one = states(form_sets, "Advanced", 0x0007, ExUsbPortImplementation2={0: 1, 1: 1})
    assert 0x0053 in one and not any(q in one for q in front_ports)
    three = states(form_sets, "Advanced", 0x0007, ExUsbPortImplementation2={0: 1, 1: 3}, ExUsbPortConfig2={0: 1})
    assert [q for q in front_ports if q in three] == [0x0054, 0x0055, 0x0056]
    assert three[0x0054] == "shown"
    group_off = states(form_sets, "Advanced", 0x0007, ExUsbPortImplementation2={0: 1, 1: 3})
    assert group_off[0x0054] == "greyed" and group_off[0x0053] == "shown"


@pytest.mark.parametrize("plain, side_prompt_shown", [(0, True), (1, False), (2, True)])
def test_type_c_charging_prompt(form_sets, plain, side_prompt_shown):
    shown = states(form_sets, "Advanced", 0x0007, ExUsbPortImplementation2={16: 1, 21: plain})
    assert (0x0088 in shown) == side_prompt_shown
    assert (0x0089 in shown) == (plain != 0)


def test_no_network_update_items_with_the_factory_flag(form_sets, english):
    blocked = states(form_sets, "Main", 0x000A, FactoryConfigFlags={14: 1}, QzNetUpdateBiosViaNetwork={0: 1})
    assert set(blocked) == {0x0011, 0x3017, 0x1002}
    assert blocked[0x3017] == "greyed"  # the rollback policy is unrestricted
    allowed = states(form_sets, "Main", 0x000A, QzNetUpdateBiosViaNetwork={0: 1})
    assert {0x7002, 0x0012, 0x0013, 0x0014} <= set(allowed) and 0x7006 not in allowed
    custom = states(form_sets, "Main", 0x000A, QzNetUpdateBiosViaNetwork={0: 1}, QzNetBiosUpdateServerBaseSourceType={0: 1})
    assert 0x7006 in custom and 0x7002 not in custom


def test_network_update_off_greys_links_and_hides_sub_pages(form_sets):
    main = states(form_sets, "Main", 0x000A)
    assert main[0x0013] == main[0x0014] == main[0x7002] == "greyed" and main[0x0012] == "shown"
    assert states(form_sets, "Main", 0x8011) == {} and states(form_sets, "Main", 0x8013) == {}
    preferences = states(form_sets, "Main", 0x8011, QzNetUpdateBiosViaNetwork={0: 1})
    assert preferences[0x0017] == "greyed"
    assert states(form_sets, "Main", 0x8011, QzNetUpdateBiosViaNetwork={0: 1}, QzNetBiosUpdateAutomaticSetting={0: 1})[0x0017] == "shown"


def test_basic_information_page(form_sets, english):
    basic = shown_texts(form_sets, "Main", 0x0002, english)
    assert "Feature Byte" not in basic and "System Board ID" not in basic
    assert 0x000B in states(form_sets, "Main", 0x0002)
    service = shown_texts(form_sets, "Main", 0x0002, english, SetupMemFlags={2: 1, 1: 3})
    assert "Feature Byte" in service and service.count("") == 2  # feature byte lines 2 and 3
    assert 0x000B not in states(form_sets, "Main", 0x0002, SetupMemFlags={2: 1})


def test_memory_slot_lines_follow_the_count(form_sets):
    view = page(form_sets, "Main", QzCpuFlags={0: 1, 2: 3})
    slot_values = set(range(746, 762, 2))
    shown = [item.text_two for item, _ in view.visible(0x0003) if item.opcode == Ifr.TEXT and item.text_two in slot_values]
    assert shown == [746, 748, 750]
    view = page(form_sets, "Main", QzCpuFlags={0: 0, 2: 3})
    assert not [item for item, _ in view.visible(0x0003) if item.opcode == Ifr.TEXT and item.text_two in slot_values]


def test_boot_kinds_cannot_both_be_switched_off(form_sets):
    both = {"QZ_UefiBootOrder": {77: 1}, "QZ_LegacyBootOrder": {77: 1}, "QZ_SecurityOptions": {7: 1}}
    assert {q: s for q, s in states(form_sets, "Advanced", 0x0002, **both).items() if q in (0x001A, 0x001B)} == {
        0x001A: "shown", 0x001B: "shown"}
    no_legacy = dict(both, QZ_LegacyBootOrder={77: 0})
    assert states(form_sets, "Advanced", 0x0002, **no_legacy)[0x001A] == "greyed"
    no_uefi = dict(both, QZ_UefiBootOrder={77: 0})
    assert states(form_sets, "Advanced", 0x0002, **no_uefi)[0x001B] == "greyed"
    no_legacy_support = dict(both, QZ_SecurityOptions={7: 0})
    assert states(form_sets, "Advanced", 0x0002, **no_legacy_support)[0x001A] == "greyed"
    assert states(form_sets, "Advanced", 0x0008, **no_legacy_support)[0x3001] == "greyed"
    assert states(form_sets, "Advanced", 0x0008, **both)[0x3001] == "shown"


@pytest.mark.parametrize("admin, shown, hidden", [
    (0, {0x2027, 0x0007}, {0x2015, 0x201C}),
    (1, {0x2015, 0x201C}, {0x2027, 0x0007}),
])
def test_administrator_password_selects_create_or_change(form_sets, admin, shown, hidden):
    view = states(form_sets, "Security", 0x0001, SetupMiscMemFlags={1: admin})
    assert shown <= set(view) and not hidden & set(view)


def test_password_policies_need_a_password(form_sets):
    assert states(form_sets, "Security", 0x0001)[0x0001] == "greyed"
    assert states(form_sets, "Security", 0x0001, SetupMiscMemFlags={2: 1})[0x0001] == "shown"
    assert states(form_sets, "Security", 0x0001, SetupMiscMemFlags={1: 1})[0x0001] == "shown"


def test_txt_needs_vtx_vtd_and_tpm(form_sets, english):
    offered = {"IntelTechnologiesOptions": {5: 1, 0: 1, 1: 1}, "TpmOptions": {0: 1}}
    text = "    TXT cannot be enabled unless VTx, VTd and TPM are enabled first."
    assert states(form_sets, "Security", 0x0001, **offered)[0x3011] == "greyed"
    assert text in shown_texts(form_sets, "Security", 0x0001, english, **offered)
    ready = dict(offered, TpmOptions={0: 1, 1: 1})
    assert states(form_sets, "Security", 0x0001, **ready)[0x3011] == "shown"
    assert text not in shown_texts(form_sets, "Security", 0x0001, english, **ready)
    assert 0x3011 not in states(form_sets, "Security", 0x0001, FactoryConfigFlags={4: 1}, **ready)


def test_drive_attached_to_another_system(form_sets, english):
    foreign = {"QZ_Tessival": {0: 1, 10: 1}}
    with_admin = states(form_sets, "Security", 0x0009, SetupMiscMemFlags={0: 1, 1: 1}, **foreign)
    assert {0x301B, 0x0019} <= set(with_admin)
    without = states(form_sets, "Security", 0x0009, **foreign)
    assert not {0x301B, 0x0019} & set(without)
    assert "A BIOS Administrator Password must be defined before you can enable Automatic Tessival on this drive." in (
        shown_texts(form_sets, "Security", 0x0009, english, **foreign))


def test_mbr_check_box_or_its_greyed_explanation(form_sets, english):
    explanation = "Save/Restore MBR of the system hard drive is only available with drives that have a Master Boot Record."
    view = page(form_sets, "Security")
    subtitles = {english[item.prompt]: state for item, state in view.visible(0x000C) if item.opcode == Ifr.SUBTITLE}
    assert subtitles[explanation] == "greyed" and 0x0013 not in view.question_states(0x000C)
    view = page(form_sets, "Security", QZ_MbrSaveRestore={1: 1})
    assert 0x0013 in view.question_states(0x000C)
    assert explanation not in [english[item.prompt] for item, _ in view.visible(0x000C)]


def test_deep_sleep_greys_hyperthreading_with_its_note(form_sets, english):
    note = "    Hyperthreading and Multi-processor has been enabled and grayed out because Deep sleep is set to On."
    offered = {"IntelTechnologiesOptions": {7: 1, 11: 1}}
    deep = states(form_sets, "Advanced", 0x0005, DeepS3Support={0: 1}, DeepS3={0: 1}, **offered)
    assert deep[0x001D] == deep[0x001E] == "greyed"
    assert note in shown_texts(form_sets, "Advanced", 0x0005, english, DeepS3Support={0: 1}, DeepS3={0: 1}, **offered)
    # Nothing is greyed without deep-sleep support, so the note does not show either.
    assert note not in shown_texts(form_sets, "Advanced", 0x0005, english, **offered)
    assert note not in shown_texts(form_sets, "Advanced", 0x0005, english, DeepS3Support={0: 1}, **offered)


def test_power_control_and_power_on_ac_grey_each_other(form_sets):
    gates = {"PlatformSupport": {13: 1}}
    assert states(form_sets, "Advanced", 0x9005, MiscMobileKBCBootOptionConfig={0: 1}, **gates)[0x8604] == "greyed"
    assert states(form_sets, "Advanced", 0x9005, **gates)[0x8604] == "shown"
    assert states(form_sets, "Advanced", 0x0002, PowerControl={0: 1})[0x0013] == "greyed"


def test_chipset_dependencies(form_sets):
    active = {"ChipsetAdvancedSetupoptions": {1: 1}}
    view = states(form_sets, "Advanced", 0x9007, **active)
    assert view[0x00B7] == "shown" and view[0x00BC] == "greyed" and view[0x00C5] == "greyed"
    view = states(form_sets, "Advanced", 0x9007, ChipsetAdvancedSetupoptions={1: 1, 9: 1, 16: 1}, SoftwareGuardTech={1: 1})
    assert view[0x00B7] == "greyed" and view[0x00BC] == "shown" and view[0x00C5] == "shown"
    inactive = states(form_sets, "Advanced", 0x9007)
    assert inactive[0x00B2] == "shown" and inactive[0x00B3] == "greyed" and inactive[0x00C7] == "shown"
    ports = states(form_sets, "Advanced", 0x8801, ChipsetAdvancedSetupoptions={31 + 5: 1})
    assert ports[0x00C8] == "shown" and ports[0x00C9] == "greyed" and ports[0x00E2] == "shown"


def test_remote_management_needs_amt(form_sets):
    off = states(form_sets, "Advanced", 0x9004)
    assert off[0x00A7] == "shown" and all(off[q] == "greyed" for q in range(0x00A8, 0x00B2))
    on = states(form_sets, "Advanced", 0x9004, MeOptions={9: 1})
    assert on[0x00AB] == "shown" and on[0x00AF] == on[0x00B0] == "greyed"
    assert states(form_sets, "Advanced", 0x9004, MeOptions={9: 1, 11: 1})[0x00AF] == "shown"


def test_tab_page_links(form_sets):
    bare = states(form_sets, "Advanced", 0x0001)
    assert not {0x0009, 0x000B, 0x000C, 0x000D} & set(bare)
    full = states(form_sets, "Advanced", 0x0001, QZ_GraphicsConfiguration={0: 2}, PlatformSupport={7: 1}, MeOptions={0: 1},
                  ElectronicLabel={0: 1}, ChipsetAdvancedSetupoptions={0: 1})
    assert {0x0009, 0x000B, 0x000C, 0x000D, 0x8513} <= set(full)


def test_protected_settings_grey_without_access(form_sets):
    locked = {"SetupMiscMemFlags": {0: 0}}
    assert states(form_sets, "Main", 0x0001, **locked)[0x0002] == "greyed"
    assert states(form_sets, "Advanced", 0x000D, **locked)[0x3003] == "greyed"
    assert 0x0036 not in states(form_sets, "Advanced", 0x0006, WirelessDevsSupport={2: 1}, **locked)
    assert 0x0036 in states(form_sets, "Advanced", 0x0006, WirelessDevsSupport={2: 1})
