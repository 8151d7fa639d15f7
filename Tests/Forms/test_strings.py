"""The setup string packages: languages, fixed ids, the texts other modules rely on, and what stays English."""

import pytest

import Ifr

LANGUAGES = [("en-US", "English"), ("da-DA", "Dansk"), ("de-DE", "Deutsch"), ("es-ES", "Español"), ("fi-FI", "Suomi"),
             ("fr-FR", "Français"), ("it-IT", "Italiano"), ("ja-JA", "にほんご"), ("nl-BE", "Nederlands"),
             ("no-NO", "Norsk"), ("pt-PT", "Português"), ("sv-SV", "Svenska"), ("zh-CN", "简体中文"), ("zh-TW", "繁体中文")]

PINNED = {
    501: "", 668: "Main", 932: "Security", 510: "Advanced", 980: "UEFI Drivers", 981: "3rd Party Option ROM Management",
    517: "Port Options", 972: "Port Options", 536: "Select Language", 592: "Current Setting:",
    593: "Press the space key followed by the enter key to clear current setting",
    597: "Invalid Feature Byte - CRC failed", 602: "Check the Manufacturer's Web Site for BIOS Updates",
    609: "Manufacturer's Web Site", 672: "Build ID", 678: "System Board CT Number", 680: "SKU Number",
    718: "Product Name", 727: "Serial Number", 778: "Feature Byte", 818: "Asset Tracking Number", 819: "Ownership Tag",
    820: "Product Family", 830: "BIOS Administrator Password", 831: "POST Power-On Password",
    833: "Change BIOS Administrator Password", 835: "Change POST Power-On Password",
    836: "Enter BIOS Administrator Password", 837: "Enter POST Power-On Password",
    838: "Please re-enter your password to confirm", 839: "Passwords are not the same, Please try again",
    840: "Passwords must contain characters.  Please try again.", 841: "OK", 842: "Please type in your old password",
    843: "Please type in your new password", 844: "Invalid Password",
    845: "Error : Doesn't meet the Password Policy requirements ",
    846: "Please select another password that meets all of the following criteria ", 847: "Password Minimum Length ",
    848: "Spaces are NOT allowed.                  ", 944: "Password Policies",
    945: "At least one symbol is required in Administrator and User passwords",
    946: "At least one number is required in Administrator and User passwords",
    947: "At least one upper case character is required in Administrator and User passwords",
    948: "At least one lower case character is required in Administrator and User passwords",
    965: "  Clear Password Jumper has been removed.", 966: "     Replace jumper to set a password.", 967: "",
    968: "Clear Password Jumper Error", 969: "Confirm", 698: "1234567890-1234567890", 741: "UNKNOWN",
    743: "Never Checked",
    **{427 + n: f"PCIE Root Port {n}" for n in range(24)},
    **dict(zip(range(537, 551), ["English", "Deutsch", "Español", "Italiano", "Français", "日本語", "Português", "Dansk",
                                 "Svenska", "Nederlands", "Norsk", "Suomi", "简体中文", "繁體中文"])),
}
HELP = [42, 43, 44, 45, 120, 188, 189, 491]
# Value strings that the system information collector fills by logical index (empty in the packages).
VALUES = [662, 663, 664, 665, 666, 667, 671, 673, 675, 677, 679, 681, 683, 685, 687, 689, 690, 691, 693, 694, 695, 696,
          697, 699, 700, 701, 702, 703, 704, 705, 707, 709, 710, 711, 712, 713, 720, 722, 737, 739, 779, 780, 781, 782,
          783, 790, 791, 793, 794, 796, 797, 799, 801, 804, 806, 826, 960, *range(746, 778)]


def referenced(formset):
    ids = {formset.title, formset.help} | {title for _, title in formset.forms}
    for item in formset.items:
        ids |= {item.prompt, item.help, item.text_two} | {text for _, text, _ in item.options}
    return ids - {0}


def test_fourteen_packages_in_order_with_their_names(strings):
    assert [(package.language, package.strings.get(1)) for package in strings] == LANGUAGES


def test_english_holds_every_id(english):
    assert sorted(english) == list(range(1, 984))


def test_pinned_texts(english):
    assert {i: english[i] for i in PINNED} == PINNED
    assert all(english[i].strip() for i in HELP)
    assert all(english[i] == "" for i in VALUES if i not in PINNED)


def test_every_referenced_string_exists(form_sets, english):
    for formset in form_sets.values():
        missing = referenced(formset) - set(english)
        assert not missing, f"{formset.name} references missing strings {sorted(missing)}"


def test_information_pages_show_the_collected_values(form_sets, english):
    pairs = {(english[item.prompt], item.text_two) for item in form_sets["Main"].items if item.opcode == Ifr.TEXT}
    for pair in [("System BIOS", 696), ("Product Name", 671), ("Memory Size", 695), ("Processor 1", 690),
                 ("Born On Date", 689), ("Current System BIOS Version:", 737), ("Current BIOS Release Date:", 739),
                 ("Installation Date of Current BIOS:", 741), ("Most Recent Update Check:", 743),
                 ("Asset Tracking Number", 701), ("", 702), ("Feature Byte", 779), ("System Board ID", 677),
                 ("System Board CT Number", 679), ("Integrated MAC Address 1", 711), ("Panel Serial Number", 804),
                 ("Build ID", 673), ("Processor Speed", 694), ("Cache Size (L1/L2/L3)", 790)]:
        assert pair in pairs
    tpm = {(english[i.prompt], i.text_two) for i in form_sets["Security"].items if i.opcode == Ifr.TEXT}
    assert ("TPM Specification Version", 960) in tpm


@pytest.mark.parametrize("language, absent", [("fr-FR", [536]), ("ja-JA", list(range(537, 551))), ("da-DA", [584])])
def test_strings_that_stay_english(strings, language, absent):
    package = next(p for p in strings if p.language == language)
    assert not set(absent) & set(package.strings)


def test_chipset_port_network_update_txt_and_persistence_texts_stay_english(form_sets, strings, english):
    def ids_on(formset, forms):
        return {i for item in formset.items if item.form in forms for i in (item.prompt, item.help, item.text_two)} - {0}

    main, advanced, security = form_sets["Main"], form_sets["Advanced"], form_sets["Security"]
    pages = {"Advanced": {0x9007, 0x8801, 0x0007}, "Main": {0x8011, 0x8013}}
    english_only = ids_on(advanced, pages["Advanced"]) | ids_on(main, pages["Main"])
    elsewhere = set()
    for formset in (main, advanced, security):
        elsewhere |= ids_on(formset, {f for f, _ in formset.forms} - pages.get(formset.name, set()))
    english_only -= elsewhere
    english_only |= {i for i, text in english.items() if "TXT" in text or "Absolute" in text or "Activation Status" in text}
    network_update = ["Network Configuration Settings", "BIOS Update Preferences", "Allow BIOS Updates Using a Network",
                      "Check the Network for BIOS Updates", "Check the Manufacturer's Web Site for BIOS Updates"]
    english_only |= {i for i, text in english.items() if text in network_update}
    for package in strings[1:]:
        assert not english_only & set(package.strings), package.language


def test_translations_are_not_english_copies(strings, english):
    """A phrase that reads the same as the English one was pasted, not translated; single words may agree."""
    names = set(range(537, 551)) | {1}
    for package in strings[1:]:
        copies = [i for i, text in package.strings.items() if i not in names and text == english[i] and len(text.split()) > 1]
        assert not copies, f"{package.language} copies English for {copies}"
