"""The platform common library, run by the probe inside the notebook with the stand-ins in each scenario."""

import pytest
from ProbeLog import run_probe
from VariableStore import SETUP_VARIABLE, VariableStore

FAST_BOOT_CMOS = 0x6B

# Override marker, CMOS 0x6B, policy scenario, expected answer.
FAST_BOOT_CASES = [
    ("present", 0x01, "1", "FALSE"),
    ("present", 0x00, None, "FALSE"),
    (None, 0x00, "1", "FALSE"),
    (None, 0xFE, "1", "FALSE"),  # every bit but the fast-boot one
    (None, 0x01, None, "TRUE"),
    (None, 0xFF, None, "TRUE"),
    (None, 0x01, "1", "TRUE"),
    (None, 0x01, "2", "FALSE"),
    (None, 0x01, "0", "FALSE"),
    (None, 0x01, "fail", "TRUE"),
    (None, 0x01, "untouched", "FALSE"),  # the preset stays and is not fast boot
]


@pytest.mark.parametrize(
    "override, cmos, policy, expected",
    FAST_BOOT_CASES,
    ids=[f"override-{o or 'absent'}-cmos-{c:02x}-policy-{p or 'absent'}" for o, c, p, _ in FAST_BOOT_CASES],
)
def test_is_fast_boot_active(machines, override, cmos, policy, expected):
    scenarios = {"probe": "fast-boot", "loader": "shutdown"}
    if override:
        scenarios["fast-boot-override"] = override
    if policy:
        scenarios["fast-boot-policy"] = policy
    notebook = machines.start(scenarios, cmos={FAST_BOOT_CMOS: cmos})
    assert run_probe(notebook)["IsFastBootActive"] == expected
    log = notebook.log_text()
    # The policy is asked only when neither the marker nor the CMOS flag has decided.
    asked = "FastBootPolicyProtocol stand-in: answers" in log or "stand-in: query" in log
    assert asked == (policy is not None and not override and bool(cmos & 1))


# Whatever the programming interface: xHCI (0x30) and UHCI (0x00).
@pytest.mark.parametrize("controller", ["qemu-xhci", "piix3-usb-uhci"])
def test_usb_host_controllers_are_connected_once(machines, controller):
    notebook = machines.start({"probe": "usb", "loader": "shutdown"}, usb_controller=controller)
    results = run_probe(notebook)
    assert results["ConnectUsbHostControllersOnce first"] == "Success"
    assert results["ConnectUsbHostControllersOnce second"] == "Already started"
    assert results["PcdUsbHostControllersConnected"] == "TRUE"
    before = dict(part.split() for part in results["pointers before"].split(", "))
    after = dict(part.split() for part in results["pointers after"].split(", "))
    # The USB mouse (a boot-protocol HID device) and the tablet (the touch screen) get their pointer drivers
    # only through the connection.
    assert int(after["simple"]) == int(before["simple"]) + 1
    assert int(after["absolute"]) == int(before["absolute"]) + 1
    assert results["USB interface 03/01/02"] == "simple TRUE, absolute FALSE"
    assert results["USB interface 03/00/00"] == "simple FALSE, absolute TRUE"


LANGUAGE_CASES = [
    # PlatformLang, status of setting it, translated string, string that exists only in en-US
    ("de-DE", "Success", "Probetext auf Deutsch", "Only in English"),
    ("ja-JA", "Success", "Probe text in English", "Only in English"),
    ("en-US", "Success", "Probe text in English", "Only in English"),
    ("xx-XX", "Success", "Probe text in English", "Only in English"),  # unknown to the strings and the platform
]


@pytest.mark.parametrize("language, set_status, translated, english_only", LANGUAGE_CASES,
                         ids=[case[0] for case in LANGUAGE_CASES])  # fmt: skip
def test_hii_string_falls_back_to_english(machines, language, set_status, translated, english_only):
    notebook = machines.start({"probe": "hii", "probe-language": language, "loader": "shutdown"})
    results = run_probe(notebook)
    assert results[f"set PlatformLang {language}"] == set_status
    assert results["string translated"] == f'"{translated}"'
    assert results["string only-in-english"] == f'"{english_only}"'


def test_platform_offers_its_fourteen_languages(machines):
    notebook = machines.start({"probe": "languages", "loader": "shutdown"})
    assert run_probe(notebook)["PlatformLangCodes"] == (
        '"en-US;da-DA;de-DE;es-ES;fi-FI;fr-FR;it-IT;ja-JA;nl-BE;no-NO;pt-PT;sv-SV;zh-CN;zh-TW"'
    )


AUDIO_CASES = [
    # QZ_AudioAlert bytes (None: no variable), beep scenario, load status, cached setting, alert
    (None, None, "Not Found", None, "silent"),
    (bytes([1, 1]), None, "Success", "01 01", "sounded"),
    (bytes([1, 0]), None, "Success", "01 00", "silent"),
    (bytes([0, 1]), None, "Success", "00 01", "silent"),
    (bytes([1, 1]), "absent", "Not Found", None, "silent"),  # no beep: the variable is not even read
]


@pytest.mark.parametrize("setting, beep, status, cached, alert", AUDIO_CASES,
                         ids=["no-variable", "both-on", "second-off", "first-off", "no-beep"])  # fmt: skip
def test_load_audio_alert_setting(machines, setting, beep, status, cached, alert):
    if setting is not None:
        # Written twice from outside: the firmware must take the second copy, not the one marked deleted.
        store = VariableStore(machines.variables)
        store.set("QZ_AudioAlert", SETUP_VARIABLE, bytes([0xAA, 0xAA]))
        store.set("QZ_AudioAlert", SETUP_VARIABLE, setting)
        store.save()
    # The platform's settings stand-in would make QZ_AudioAlert with its default; these cases set it themselves.
    scenarios = {"probe": "audio", "loader": "shutdown", "settings": "none"}
    if beep:
        scenarios["beep"] = beep
    notebook = machines.start(scenarios)
    results = run_probe(notebook)
    assert results["LoadAudioAlertSetting"] == status
    assert results.get("audio alert setting") == cached
    assert results["alert"] == alert
    assert ("BeepProtocol stand-in: beep (alert)" in notebook.log_text()) == (alert == "sounded")


def test_audio_alert_setting_is_read_once_it_exists_and_then_kept(machines):
    notebook = machines.start({"probe": "audio-cache", "loader": "shutdown", "settings": "none"})
    results = run_probe(notebook)
    assert results["audio load 1"] == "Not Found"
    assert results["write setting 01 01"] == "Success"
    assert results["audio load 2"] == "Success"  # the failed read was tried again
    assert results["write setting 00 00"] == "Success"
    assert results["audio load 3"] == "Success"
    assert results["audio cached setting"] == "01 01"  # read once per module load: the change is not seen


# Debug-channel scenario, bound when the probe started (None: either, by dispatch order), bound later.
DEBUG_CHANNEL_CASES = [("late", "FALSE", "TRUE"), ("absent", "FALSE", "FALSE"), ("at-once", None, "TRUE")]


@pytest.mark.parametrize("when, at_start, now", DEBUG_CHANNEL_CASES, ids=[case[0] for case in DEBUG_CHANNEL_CASES])
def test_debug_channel_is_bound_when_it_appears(machines, when, at_start, now):
    notebook = machines.start({"probe": "debug-channel", "debug-channel": when, "loader": "shutdown"})
    results = run_probe(notebook)
    if at_start is not None:
        assert results["debug channel at start-up"] == at_start
    assert results["debug channel now"] == now
    assert ("[Probe] Probe: a line through the debug channel" in notebook.log_text()) == (now == "TRUE")
