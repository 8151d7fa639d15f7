"""Reads and writes the UEFI variables in the notebook's variable-store file while the machine is off.

The file is the firmware's flash image of its variable region: a firmware-volume header, a variable-store header
(authenticated or plain format), then the variables one after the other, each a header, a UTF-16 name and the
data; each header starts at a multiple of 4 bytes. A variable is live while its state is "added"; an update marks the old copy deleted
and appends a new one.
"""

import struct
import uuid
from dataclasses import dataclass
from pathlib import Path

FV_SIGNATURE = b"_FVH"
AUTHENTICATED_STORE = uuid.UUID("aaf32c78-947b-439a-a180-2e144ec37792")
PLAIN_STORE = uuid.UUID("ddcf3616-3275-4164-98b6-fe85707ffe7d")
STORE_FORMATTED = 0x5A
STORE_HEALTHY = 0xFE

START_ID = 0x55AA
STATE_ADDED = 0x3F
STATE_IN_DELETED_TRANSITION = 0xFE  # a bit cleared on the way to deleted
STATE_DELETED = 0xFD

GLOBAL_VARIABLE = uuid.UUID("8be4df61-93ca-11d2-aa0d-00e098032b8c")
SETUP_VARIABLE = uuid.UUID("fb3b9ece-4aba-4933-b49d-b4d67d892351")

NON_VOLATILE = 0x1
BOOTSERVICE_ACCESS = 0x2
RUNTIME_ACCESS = 0x4
NV_BS_RT = NON_VOLATILE | BOOTSERVICE_ACCESS | RUNTIME_ACCESS

# Variable-store header: signature GUID, size, format, state, two reserved fields.
STORE_HEADER = struct.Struct("<16sIBBHI")
# Authenticated variable header: start id, state, reserved, attributes, monotonic count, time stamp, public-key
# index, name size, data size, vendor GUID.
AUTH_HEADER = struct.Struct("<HBBIQ16sIII16s")
# Plain variable header: start id, state, reserved, attributes, name size, data size, vendor GUID.
PLAIN_HEADER = struct.Struct("<HBBIII16s")


class StoreError(ValueError):
    """The file is not a variable store this module understands, or it is damaged."""


def align4(value: int) -> int:
    return (value + 3) & ~3


@dataclass
class Variable:
    name: str
    guid: uuid.UUID
    attributes: int
    data: bytes
    state: int
    offset: int  # of the header, in the file

    @property
    def live(self) -> bool:
        return self.state in (STATE_ADDED, STATE_ADDED & STATE_IN_DELETED_TRANSITION)


class VariableStore:
    """The variables of one store file. Changes are written back by save()."""

    def __init__(self, path: Path):
        self.path = Path(path)
        self.image = bytearray(self.path.read_bytes())
        self._parse_headers()

    def _parse_headers(self) -> None:
        image = self.image
        if len(image) < 0x48 or image[40:44] != FV_SIGNATURE:
            raise StoreError(f"{self.path}: no firmware-volume header")
        fv_header_length = struct.unpack_from("<H", image, 48)[0]
        self.store_start = fv_header_length
        if self.store_start + STORE_HEADER.size > len(image):
            raise StoreError(f"{self.path}: the variable-store header lies outside the file")
        signature, size, store_format, state, _, _ = STORE_HEADER.unpack_from(image, self.store_start)
        guid = uuid.UUID(bytes_le=signature)
        if guid not in (AUTHENTICATED_STORE, PLAIN_STORE):
            raise StoreError(f"{self.path}: unknown variable-store signature {guid}")
        if store_format != STORE_FORMATTED or state != STORE_HEALTHY:
            raise StoreError(f"{self.path}: the variable store is not formatted and healthy")
        if self.store_start + size > len(image):
            raise StoreError(f"{self.path}: the variable store is larger than the file")
        self.authenticated = guid == AUTHENTICATED_STORE
        self.header = AUTH_HEADER if self.authenticated else PLAIN_HEADER
        self.store_end = self.store_start + size
        self.first_variable = align4(self.store_start + STORE_HEADER.size)

    def _unpack(self, offset: int) -> tuple[int, int, int, int, int, bytes]:
        """Start id, state, attributes, name size, data size and GUID bytes of the header at offset."""
        fields = self.header.unpack_from(self.image, offset)
        if self.authenticated:
            start_id, state, _, attributes, _, _, _, name_size, data_size, guid = fields
        else:
            start_id, state, _, attributes, name_size, data_size, guid = fields
        return start_id, state, attributes, name_size, data_size, guid

    def all(self) -> list[Variable]:
        """Every variable record in the store, deleted ones included, in order."""
        records, offset = [], self.first_variable
        while offset + self.header.size <= self.store_end:
            start_id, state, attributes, name_size, data_size, guid = self._unpack(offset)
            if start_id != START_ID:
                break
            name_start = offset + self.header.size
            data_start = name_start + name_size  # names and data are not padded on x86, headers are
            end = data_start + data_size
            if name_size < 2 or name_size % 2 or end > self.store_end:
                raise StoreError(f"{self.path}: damaged variable at offset {offset:#x}")
            name = bytes(self.image[name_start : name_start + name_size]).decode("utf-16-le").rstrip("\0")
            data = bytes(self.image[data_start:end])
            records.append(Variable(name, uuid.UUID(bytes_le=guid), attributes, data, state, offset))
            offset = align4(end)
        self._free = offset
        return records

    def variables(self) -> dict[tuple[str, uuid.UUID], Variable]:
        """The live variables by (name, GUID). A copy that is added wins over one in deleted transition."""
        found: dict[tuple[str, uuid.UUID], Variable] = {}
        for record in self.all():
            if record.live:
                key = (record.name, record.guid)
                if key not in found or record.state == STATE_ADDED:
                    found[key] = record
        return found

    def get(self, name: str, guid: uuid.UUID = GLOBAL_VARIABLE) -> bytes | None:
        record = self.variables().get((name, guid))
        return record.data if record else None

    def set(self, name: str, guid: uuid.UUID, data: bytes, attributes: int = NV_BS_RT) -> None:
        """Adds or replaces a variable, as the firmware would: the old copy is marked deleted."""
        old = self.variables().get((name, guid))
        encoded = (name + "\0").encode("utf-16-le")
        header = (
            AUTH_HEADER.pack(START_ID, STATE_ADDED, 0, attributes, 0, bytes(16), 0, len(encoded), len(data), guid.bytes_le)
            if self.authenticated
            else PLAIN_HEADER.pack(START_ID, STATE_ADDED, 0, attributes, len(encoded), len(data), guid.bytes_le)
        )
        record = header + encoded + data
        start = self._free
        if align4(start + len(record)) > self.store_end:
            raise StoreError(f"{self.path}: no room for {name} ({len(record)} bytes)")
        if any(byte != 0xFF for byte in self.image[start : start + len(record)]):
            raise StoreError(f"{self.path}: the free space after the last variable is not erased")
        self.image[start : start + len(record)] = record
        if old is not None:
            self.image[old.offset + 2] = old.state & STATE_DELETED
        self._free = align4(start + len(record))

    def delete(self, name: str, guid: uuid.UUID) -> bool:
        old = self.variables().get((name, guid))
        if old is None:
            return False
        self.image[old.offset + 2] = old.state & STATE_DELETED
        return True

    def save(self) -> None:
        self.path.write_bytes(self.image)


def utf16(text: str) -> bytes:
    """A NUL-terminated UTF-16 string, as UEFI keeps text variables."""
    return (text + "\0").encode("utf-16-le")


def ascii_z(data: bytes) -> str:
    """The text of a NUL-terminated ASCII variable (PlatformLang, Lang)."""
    return data.split(b"\0", 1)[0].decode("ascii")
