#!/usr/bin/env python3
"""Writes the seed corpus of every fuzz target: well-formed inputs built the way the host tests build their
fixtures (forms from the IFR builder's opcodes, load options and device paths, SMBIOS records, option ROMs, engine
replies), and the SPD images of the board files. Usage: Seeds.py OUT_DIR (one folder per target)."""

import pathlib
import struct
import sys
import uuid

ROOT = pathlib.Path(__file__).resolve().parents[2]


def u16(value):
    return struct.pack("<H", value)


def u32(value):
    return struct.pack("<I", value)


def guid(text):
    return uuid.UUID(text).bytes_le


def utf16z(text):
    return text.encode("utf-16-le") + b"\0\0"


# --- Forms packages (Tests/Host/SetupBrowser/FormSet/IfrBuilder.h) ---------------------------------------------

FORM_SET_GUID = guid("11223344-5566-7788-99aa-bbccddeeff00")
STORE_GUID = guid("a1b2c3d4-1111-2222-3344-556677889900")
TIANO_GUID = guid("0f0b1735-87a0-4193-b266-538c38af48ce")


def op(code, body=b"", scope=False):
    return bytes([code, (len(body) + 2) | (0x80 if scope else 0)]) + body


def question(code, qid, store, offset, tail, scope=True):
    return op(code, u16(10) + u16(11) + u16(qid) + u16(store) + u16(offset) + b"\0" + tail, scope)


END = op(0x29)


def forms_package(forms, klass=0xC1):
    body = op(0x0E, FORM_SET_GUID + u16(1) + u16(0) + b"\0", True)
    body += op(0x5F, TIANO_GUID + b"\3" + u16(klass)) + forms + END
    return struct.pack("<I", len(body) + 4)[:3] + b"\x02" + body


def package_list(*packages):
    body = b"".join(packages) + b"\4\0\0\xdf"
    return FORM_SET_GUID + u32(len(body) + 20) + body


def form_seeds():
    varstore = op(0x24, STORE_GUID + u16(1) + u16(16) + b"Setup\0")
    numeric = question(0x07, 6, 1, 2, b"\1" + u16(0) + u16(100) + u16(5))
    rich = (varstore + op(0x01, u16(1) + u16(2), True)
            + op(0x0A, scope=True) + op(0x12, u16(2) + u16(1)) + question(0x06, 2, 1, 0, b"\0") + END + END
            + op(0x19, scope=True) + op(0x12, u16(6) + u16(0)) + op(0x12, u16(3) + u16(1)) + op(0x16) + op(0x17)
            + question(0x1A, 4, 1, 4, b"\0") + op(0x5B, u16(0) + b"\1" + u16(1)) + END
            + question(0x1B, 5, 0, 0, b"\0") + END + END
            + question(0x05, 3, 1, 1, b"\0\0\xff\1") + op(0x09, u16(20) + b"\0\0\0") + op(0x09, u16(21) + b"\0\0\1")
            + END + numeric + op(0x5B, u16(0) + b"\1" + u16(3)) + END + END
            + op(0x01, u16(2) + u16(2), True) + op(0x02, u16(9) + u16(0) + b"\0", True) + END
            + op(0x1E, scope=True) + op(0x46) + question(0x07, 7, 1, 8, b"\1" + u16(0) + u16(100) + u16(5)) + END
            + END + END)
    lists = op(0x14, u16(3) + u16(2) + u16(0) + u16(1))
    simple = (varstore + op(0x01, u16(1) + u16(2), True) + op(0x0A, scope=True) + lists + op(0x13, u16(3) + u16(2))
              + op(0x15) + op(0x03, u16(12) + u16(0) + u16(0)) + END + END)
    return {"rich": forms_package(rich), "conditions": forms_package(simple),
            "list": package_list(forms_package(rich), forms_package(simple, 0x01))}


# --- Configuration strings (Tests/Host/SetupConfig/SetupDriverFakes.cpp) ----------------------------------------

SETUP_VARIABLE_GUID = guid("fb3b9ece-4aba-4933-b49d-b4d67d892351")


def config_header(vendor, name):
    return ("GUID=" + vendor.hex() + "&NAME=" + "".join(f"{ord(c):04x}" for c in name) + "&PATH=00")


def config_seeds():
    header = config_header(SETUP_VARIABLE_GUID, "QZ_BootOptions")
    texts = {
        "header": header,
        "request": header + "&OFFSET=0&WIDTH=2",
        "answer": header + "&OFFSET=0&WIDTH=1&VALUE=01&OFFSET=4&WIDTH=2&VALUE=0102",
        "factory": config_header(SETUP_VARIABLE_GUID, "FactoryConfig") + "&OFFSET=0&WIDTH=8&VALUE=0041004200430044",
    }
    return {name: text.encode("utf-16-le") for name, text in texts.items()}


# --- Load options and device paths (Tests/Host/BootOptions/BootManagerLib/BootFixtures.h) -----------------------

def node(kind, subtype, body=b""):
    return bytes([kind, subtype]) + u16(4 + len(body)) + body


PATH_END = node(0x7F, 0xFF)
INSTANCE_END = node(0x7F, 0x01)
PCI_ROOT = node(0x02, 0x01, u32(0x0A0341D0) + u32(0))


def pci(device, function):
    return node(0x01, 0x01, bytes([function, device]))


def sata(port):
    return node(0x03, 0x12, u16(port) + u16(0xFFFF) + u16(0))


def usb(port):
    return node(0x03, 0x05, bytes([port, 0]))


def hard_drive(partition, seed):
    return node(0x04, 0x01, u32(partition) + bytes(16) + bytes([seed]) * 16 + b"\2\2")


def file_path(name):
    return node(0x04, 0x04, utf16z(name))


def bbs(device_type, text="Disk"):
    return node(0x05, 0x01, u16(device_type) + u16(0) + text.encode() + b"\0")


def load_option(attributes, description, path, optional=b"", trailer=True):
    out = u32(attributes) + u16(len(path)) + utf16z(description) + path + optional
    return out + (u32(0) + u32(0x515A5349) if trailer else b"")


def load_option_seeds():
    disk = PCI_ROOT + pci(0x17, 0) + sata(0) + PATH_END
    stick = PCI_ROOT + pci(0x14, 0) + usb(3) + PATH_END
    short = hard_drive(1, 0xA5) + file_path("\\EFI\\BOOT\\BOOTX64.EFI") + PATH_END
    network = PCI_ROOT + pci(0x1F, 6) + node(0x03, 0x0B, bytes(33)) + node(0x03, 0x0C, bytes(23)) + PATH_END
    consoles = (PCI_ROOT + pci(0x02, 0) + node(0x02, 0x08, u32(0x80010100)) + INSTANCE_END
                + PCI_ROOT + pci(0x1F, 0) + node(0x02, 0x01, u32(0x050141D0) + u32(0)) + PATH_END)
    seeds = {"disk": (load_option(1, "TEST DISK ", disk, b"\xf2\0\xaa\xbb"), consoles),
             "stick": (load_option(1, "USB Stick", stick, trailer=False), stick),
             "short-form": (load_option(1, "Windows Boot Manager", short, b"WINDOWS\0"), consoles),
             "network": (load_option(9, "IPv4 Network", network), b""),
             "legacy": (load_option(1, "Legacy Disk", bbs(2) + PATH_END, b"\3\0"), disk)}
    return {name: u16(len(option)) + option + console for name, (option, console) in seeds.items()}


# --- SMBIOS records (Tests/Host/SetupConfig/SetupServiceFakes.h) ------------------------------------------------

def smbios(kind, length, handle, fields=(), strings=()):
    area = bytearray(length)
    area[0:4] = bytes([kind, length]) + u16(handle)
    for offset, value in fields:
        area[offset:offset + len(value)] = value
    text = b"".join(s.encode() + b"\0" for s in strings)
    return bytes(area) + (text + b"\0" if strings else b"\0\0")


def smbios_seeds():
    bios = smbios(0, 0x18, 1, [(5, b"\1"), (8, b"\2")], ["1.02", "03/15/2017"])
    system = smbios(1, 0x1B, 0x10, [(5, b"\1"), (7, b"\2"), (0x19, b"\3"), (0x1A, b"\4")],
                    ["Notebook", "SN123", "SKU", "Family"])
    board = smbios(2, 0x08, 0x20, [(5, b"\1"), (7, b"\2")], ["Board 42", "CT-9"])
    chassis = smbios(3, 0x15, 0x30, [(8, b"\1")], ["ASSET-0001"])
    cpu = smbios(4, 0x30, 0x40, [(8, b"\3"), (0x10, b"\1"), (0x16, u16(2400)), (0x1A, u16(0x41)), (0x1C, u16(0x42)),
                                 (0x1E, u16(0x43))], ["Processor"])
    caches = b"".join(smbios(7, 0x13, handle, [(5, u16(level)), (9, u16(size)), (0x11, bytes([kind]))])
                      for handle, level, size, kind in [(0x41, 0, 32, 4), (0x42, 1, 256, 5), (0x43, 2, 6144, 5)])
    array = smbios(16, 0x17, 0x50, [(0x0D, u16(2))])
    dimm = smbios(17, 0x22, 0x51, [(4, u16(0x50)), (0x0C, u16(0x7FFF)), (0x10, b"\1"), (0x15, u16(2400)),
                                   (0x17, b"\2"), (0x1C, u32(16384)), (0x20, u16(2133))], ["DIMM0", "Maker"])
    mapped = smbios(19, 0x1F, 0x60, [(4, u32(0)), (8, u32(2 * 1024 * 1024 - 1))])
    battery = smbios(22, 0x1A, 0x90, [(0x10, u16(1234)), (0x12, u16((37 << 9) | (5 << 5) | 17))])
    return {"system": bios + system + board + chassis, "processor": cpu + caches,
            "memory": array + dimm + mapped + battery}


# --- Option ROMs -------------------------------------------------------------------------------------------------

def rom_image(code_type, machine, vendor, device, last, devices=(), units=1):
    image = bytearray(units * 512)
    image[0:2] = u16(0xAA55)
    image[0x0A:0x0C] = u16(machine)
    image[0x18:0x1A] = u16(0x1C)
    listed = b"".join(u16(d) for d in devices) + (u16(0) if devices else b"")
    pcir = (b"PCIR" + u16(vendor) + u16(device) + u16(0x34 if devices else 0) + u16(24) + bytes([3 if devices else 0])
            + bytes(3) + u16(units) + u16(1) + bytes([code_type, 0x80 if last else 0]) + u16(0))
    image[0x1C:0x1C + len(pcir)] = pcir
    image[0x1C + 0x34:0x1C + 0x34 + len(listed)] = listed
    return bytes(image)


def option_rom_seeds():
    return {"legacy": rom_image(0, 0, 0x8086, 0x15B7, True),
            "device-list": rom_image(0, 0, 0x8086, 0x1000, True, devices=(0x15B7, 0x15B8)),
            "legacy-and-uefi": rom_image(0, 0, 0x10DE, 0x1C8D, False, units=2) + rom_image(3, 0x8664, 0x10DE, 0x1C8D,
                                                                                           True)}


# --- Engine replies ----------------------------------------------------------------------------------------------

def heci_seeds():
    normal = u32(0x00000255) + u32(0x00000100) + u32(0)  # firmware status 1 to 3: normal mode, memory init done

    def ready(filled):
        return u32(0x80000008 | (filled << 16))

    def reply(words, complete=True):
        header = 0x00000007 | (len(words) * 4 << 16) | (0x80000000 if complete else 0)
        return ready(len(words) + 1) + u32(header) + ready(len(words)) + b"".join(u32(w) for w in words)

    # Each message waits for a ready engine around its send, then reads its reply.
    send = ready(0) * 4
    version = send + reply([0x000081F2, 0x1AEC])
    query = send + reply([0x000081F1, 1])
    dram = send + reply([0x000081F0, 0])
    split = send + reply([0x000081F2], complete=False) + ready(2) + u32(0x80040007) + ready(1) + u32(0x1AEC)
    return {"version": normal + version, "all": normal + version + query + dram + send + reply([0x00008B00]),
            "fragments": normal + split}


# --- SPD images ----------------------------------------------------------------------------------------------------

def spd_seeds():
    # Settings bytes (profile, flags, user ratio), then the image in the first slot.
    return {image.stem: b"\0\0" + image.read_bytes() for image in sorted((ROOT / "Emulation/Boards/Spd").glob("*.spd"))}


def form_set_list_seeds():
    forms = form_seeds()
    strings = b"\x08\0\0\x04\0\0\0\0"
    return {"one": package_list(forms["rich"]), "strings-first": package_list(strings, forms["conditions"]),
            "two": package_list(forms["conditions"], forms["rich"])}


SEEDS = {"FormPackageFuzz": form_seeds, "FormSetListFuzz": form_set_list_seeds, "ConfigStringFuzz": config_seeds, "LoadOptionFuzz": load_option_seeds,
         "SmbiosFuzz": smbios_seeds, "OptionRomFuzz": option_rom_seeds, "HeciFuzz": heci_seeds,
         "SpdFuzz": spd_seeds}


def main():
    out = pathlib.Path(sys.argv[1])
    for target, make in SEEDS.items():
        folder = out / target
        folder.mkdir(parents=True, exist_ok=True)
        for name, data in make().items():
            (folder / name).write_bytes(data)


if __name__ == "__main__":
    main()
