"""Reads the compiled setup forms and string packages that the firmware build leaves behind, and evaluates the
forms' conditions the way the setup browser does (EQ_ID_VAL, AND, OR, NOT and TRUE), so that tests can ask what a
page shows for given variable contents."""

import re
import struct
from dataclasses import dataclass, field
from pathlib import Path

FORM, SUBTITLE, TEXT, ONE_OF, CHECKBOX, NUMERIC, ONE_OF_OPTION = 0x01, 0x02, 0x03, 0x05, 0x06, 0x07, 0x09
SUPPRESS_IF, ACTION, FORM_SET, REF, EQ_ID_VAL, AND, OR, NOT = 0x0A, 0x0C, 0x0E, 0x0F, 0x12, 0x15, 0x16, 0x17
GRAY_OUT_IF, DATE, TIME, DISABLE_IF, VARSTORE, END, TRUE, DEFAULT = 0x19, 0x1A, 0x1B, 0x1E, 0x24, 0x29, 0x46, 0x5B
DEFAULTSTORE, GUID_OP = 0x5C, 0x5F
QUESTIONS = {ONE_OF, CHECKBOX, NUMERIC, ACTION, REF, DATE, TIME}
CONDITIONS = {SUPPRESS_IF, GRAY_OUT_IF, DISABLE_IF}
EXPRESSIONS = {EQ_ID_VAL, AND, OR, NOT, TRUE}
TIANO_GUID = struct.pack("<IHH", 0x0F0B1735, 0x87A0, 0x4193) + bytes([0xB2, 0x66, 0x53, 0x8C, 0x38, 0xAF, 0x48, 0xCE])
FLAG_CALLBACK = 0x04

ROOT = Path(__file__).resolve().parents[2]
LIBRARY_OUTPUT = "Build/Workspace/Build/QzPlatform/{target}_GCC5/X64/QzPlatformPkg/SetupConfig/FormSets/SetupFormSetsLib"


class IfrError(Exception):
    pass


def guid_text(raw: bytes) -> str:
    a, b, c = struct.unpack_from("<IHH", raw)
    return f"{a:08X}-{b:04X}-{c:04X}-{raw[8:10].hex().upper()}-{raw[10:16].hex().upper()}"


@dataclass
class Condition:
    kind: int
    program: list  # postfix: ("eq", question id, value), ("and",), ("or",), ("not",), ("true",)


@dataclass
class Item:
    """A statement or question of a form, with the conditions that enclose it (outermost first)."""

    opcode: int
    form: int
    conditions: list
    prompt: int = 0
    help: int = 0
    question: int | None = None
    varstore: int = 0
    offset: int = 0
    flags: int = 0
    size: int = 0  # bytes of the answer for one-of and numeric
    minimum: int = 0
    maximum: int = 0
    step: int = 0
    text_two: int = 0
    target_form: int = 0
    options: list = field(default_factory=list)  # (value, text id, flags)
    defaults: list = field(default_factory=list)  # (default id, value)
    label: int | None = None


@dataclass
class FormSet:
    name: str
    guid: str = ""
    title: int = 0
    help: int = 0
    class_guids: list = field(default_factory=list)
    tab_class: int | None = None
    subclass: int | None = None
    opcodes_after_header: list = field(default_factory=list)
    default_stores: list = field(default_factory=list)  # (default id, name string)
    varstores: dict = field(default_factory=dict)  # id -> (name, guid, size)
    varstore_order: list = field(default_factory=list)
    forms: list = field(default_factory=list)  # (form id, title) in package order
    form_conditions: dict = field(default_factory=dict)  # form id -> conditions around the FORM opcode
    items: list = field(default_factory=list)
    expression_opcodes: set = field(default_factory=set)
    true_outside_disable_if: int = 0
    conditions_in_question_scope: int = 0

    def questions(self):
        return {item.question: item for item in self.items if item.question is not None}

    def varstore_id(self, name: str) -> int:
        return next(i for i, (n, _, _) in self.varstores.items() if n == name)


def read_c_array(path: Path, name: str) -> bytes:
    text = path.read_text()
    match = re.search(rf"\b{name}\s*\[[^\]]*\]\s*=\s*\{{(.*?)\}};", text, re.S)
    if not match:
        raise IfrError(f"{path}: no array {name}")
    body = re.sub(r"//[^\n]*", "", match.group(1))
    return bytes(int(value, 16) for value in re.findall(r"0x([0-9A-Fa-f]{2})", body))


def parse_expression(data: bytes, position: int, end: int, formset: FormSet):
    """The postfix expression after a condition opcode. The compiler opens a scope on the first opcode of an
    expression of several opcodes and closes it with an END right after the expression."""
    program, open_scopes = [], 0
    while position < end and data[position] in EXPRESSIONS:
        opcode, length = data[position], data[position + 1] & 0x7F
        open_scopes += data[position + 1] >> 7
        formset.expression_opcodes.add(opcode)
        if opcode == EQ_ID_VAL:
            qid, value = struct.unpack_from("<HH", data, position + 2)
            program.append(("eq", qid, value))
        else:
            program.append({AND: ("and",), OR: ("or",), NOT: ("not",), TRUE: ("true",)}[opcode])
        position += length
    for _ in range(open_scopes):
        if position + 2 > end or data[position] != END:
            raise IfrError(f"{formset.name}: expression scope not closed at {position}")
        position += 2
    return program, position


def parse_forms_package(name: str, blob: bytes) -> FormSet:
    """Walks one forms package (with the compiler's UINT32 length in front), bounds-checked."""
    if len(blob) < 8 or struct.unpack_from("<I", blob)[0] != len(blob):
        raise IfrError(f"{name}: the leading length does not match the array")
    header = struct.unpack_from("<I", blob, 4)[0]
    if header >> 24 != 0x02 or (header & 0xFFFFFF) != len(blob) - 4:
        raise IfrError(f"{name}: not one forms package of the right length")
    data, position, end = blob, 8, len(blob)
    formset = FormSet(name)
    scopes = []  # entries: ("form", id) | ("cond", Condition) | ("question", Item) | ("other", opcode)
    current_form = None
    while position < end:
        if end - position < 2:
            raise IfrError(f"{name}: truncated opcode at {position}")
        opcode, length, scope = data[position], data[position + 1] & 0x7F, data[position + 1] >> 7
        if length < 2 or position + length > end:
            raise IfrError(f"{name}: bad opcode length at {position}")
        body = data[position + 2 : position + length]
        conditions = [entry[1] for entry in scopes if entry[0] == "cond"]
        if opcode == FORM_SET:
            formset.guid = guid_text(body[0:16])
            formset.title, formset.help, count = struct.unpack_from("<HHB", body, 16)
            formset.class_guids = [guid_text(body[21 + 16 * i : 37 + 16 * i]) for i in range(count & 3)]
        elif opcode == GUID_OP and body[0:16] == TIANO_GUID:
            extended = body[16]
            if extended == 3:
                formset.tab_class = struct.unpack_from("<H", body, 17)[0]
            elif extended == 4:
                formset.subclass = struct.unpack_from("<H", body, 17)[0]
            elif extended == 0:
                formset.items.append(Item(GUID_OP, current_form, conditions, label=struct.unpack_from("<H", body, 17)[0]))
        elif opcode == DEFAULTSTORE:
            name_id, default_id = struct.unpack_from("<HH", body)
            formset.default_stores.append((default_id, name_id))
        elif opcode == VARSTORE:
            store_id, size = struct.unpack_from("<HH", body, 16)
            store_name = body[20:].split(b"\0")[0].decode("ascii")
            formset.varstores[store_id] = (store_name, guid_text(body[0:16]), size)
            formset.varstore_order.append(store_id)
        elif opcode == FORM:
            current_form, title = struct.unpack_from("<HH", body)
            formset.forms.append((current_form, title))
            formset.form_conditions[current_form] = conditions
        elif opcode in CONDITIONS:
            if any(entry[0] == "question" for entry in scopes):
                formset.conditions_in_question_scope += 1
            program, position_after = parse_expression(data, position + length, end, formset)
            if ("true",) in program and opcode != DISABLE_IF:
                formset.true_outside_disable_if += 1
            scopes.append(("cond", Condition(opcode, program)))
            position = position_after
            continue
        elif opcode in (SUBTITLE, TEXT):
            prompt, help_id = struct.unpack_from("<HH", body)
            item = Item(opcode, current_form, conditions, prompt=prompt, help=help_id)
            if opcode == TEXT:
                item.text_two = struct.unpack_from("<H", body, 4)[0]
            formset.items.append(item)
        elif opcode in QUESTIONS:
            prompt, help_id, qid, store, offset, flags = struct.unpack_from("<HHHHHB", body)
            item = Item(opcode, current_form, conditions, prompt, help_id, qid, store, offset, flags)
            if opcode in (ONE_OF, NUMERIC):
                width = body[11] & 0x03
                item.size = 1 << width
                fmt = "<" + "BHIQ"[width] * 3
                item.minimum, item.maximum, item.step = struct.unpack_from(fmt, body, 12)
                item.flags |= body[11] << 8
            elif opcode == CHECKBOX:
                item.flags |= body[11] << 8
            elif opcode == REF:
                item.target_form = struct.unpack_from("<H", body, 11)[0]
            elif opcode in (DATE, TIME):
                item.flags |= body[11] << 8
            formset.items.append(item)
            if scope:
                scopes.append(("question", item))
                position += length
                continue
        elif opcode == ONE_OF_OPTION:
            text, flags, kind = struct.unpack_from("<HBB", body)
            value = int.from_bytes(body[4:], "little")
            owner = next(entry[1] for entry in reversed(scopes) if entry[0] == "question")
            owner.options.append((value, text, flags))
        elif opcode == DEFAULT:
            default_id, kind = struct.unpack_from("<HB", body)
            owner = next(entry[1] for entry in reversed(scopes) if entry[0] == "question")
            owner.defaults.append((default_id, body[3:]))
        elif opcode == END:
            if not scopes:
                raise IfrError(f"{name}: END without a scope at {position}")
            scopes.pop()
            position += length
            continue
        if scope:
            scopes.append(("other", opcode))
        position += length
    if scopes:
        raise IfrError(f"{name}: {len(scopes)} scopes left open")
    return formset


class Page:
    """What a form shows for given variable contents: each item is hidden, greyed or shown."""

    def __init__(self, formset: FormSet, variables: dict):
        self.formset = formset
        self.questions = formset.questions()
        self.stores = {}
        for store_id, (name, _, size) in formset.varstores.items():
            raw = bytearray(size)
            for offset, value in variables.get(name, {}).items():
                raw[offset] = value
            self.stores[store_id] = raw

    def value(self, qid: int) -> int:
        question = self.questions[qid]
        raw = self.stores[question.varstore]
        width = question.size or 1
        return int.from_bytes(raw[question.offset : question.offset + width], "little")

    def evaluate(self, condition: Condition) -> bool:
        stack = []
        for step in condition.program:
            if step[0] == "eq":
                stack.append(self.value(step[1]) == step[2])
            elif step[0] == "true":
                stack.append(True)
            elif step[0] == "not":
                stack.append(not stack.pop())
            else:
                right, left = stack.pop(), stack.pop()
                stack.append(left and right if step[0] == "and" else left or right)
        if len(stack) != 1:
            raise IfrError("malformed condition")
        return stack[0]

    def state(self, item: Item) -> str:
        conditions = self.formset.form_conditions.get(item.form, []) + item.conditions
        if any(c.kind in (SUPPRESS_IF, DISABLE_IF) and self.evaluate(c) for c in conditions):
            return "hidden"
        if any(c.kind == GRAY_OUT_IF and self.evaluate(c) for c in conditions):
            return "greyed"
        return "shown"

    def visible(self, form: int) -> list:
        return [(item, self.state(item)) for item in self.formset.items if item.form == form and self.state(item) != "hidden"]

    def question_states(self, form: int) -> dict:
        return {item.question: state for item, state in self.visible(form) if item.question is not None}


@dataclass
class StringPackage:
    language: str
    strings: dict  # id -> text


def parse_string_array(blob: bytes) -> list:
    if struct.unpack_from("<I", blob)[0] != len(blob):
        raise IfrError("string array: the leading length does not match")
    packages, position = [], 4
    while position < len(blob):
        header = struct.unpack_from("<I", blob, position)[0]
        length, kind = header & 0xFFFFFF, header >> 24
        if kind != 0x04 or length < 46 or position + length > len(blob):
            raise IfrError(f"string array: bad package at {position}")
        package = blob[position : position + length]
        header_size, info_offset = struct.unpack_from("<II", package, 4)
        language = package[46:header_size].split(b"\0")[0].decode("ascii")
        strings, cursor, next_id = {}, info_offset, 1
        while True:
            block = package[cursor]
            if block == 0x00:
                break
            if block == 0x14:
                finish = cursor + 1
                while package[finish : finish + 2] != b"\0\0":
                    finish += 2
                strings[next_id] = package[cursor + 1 : finish].decode("utf-16-le")
                next_id, cursor = next_id + 1, finish + 2
            elif block == 0x22:  # skip, one-byte count
                next_id, cursor = next_id + package[cursor + 1], cursor + 2
            elif block == 0x21:  # skip, two-byte count
                next_id, cursor = next_id + struct.unpack_from("<H", package, cursor + 1)[0], cursor + 3
            else:
                raise IfrError(f"string array: unexpected block 0x{block:02X} in {language}")
        packages.append(StringPackage(language, strings))
        position += length
    return packages


def build_output(target: str = "DEBUG") -> Path:
    return ROOT / LIBRARY_OUTPUT.format(target=target)


def load_form_sets(target: str = "DEBUG") -> dict:
    debug = build_output(target) / "DEBUG"
    return {name: parse_forms_package(name, read_c_array(debug / f"{name}.c", f"{name}Bin")) for name in ("Main", "Security", "Advanced", "UefiDrivers")}


def load_strings() -> list:
    generated = ROOT / "SetupConfig" / "FormSets" / "Generated" / "SetupStrings.c"
    return parse_string_array(read_c_array(generated, "SetupStringsArray"))
