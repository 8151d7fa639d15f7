"""Small helpers of the generators: byte arrays as C++ string literals, and files written only when changed, so that
an unchanged generated source does not make the firmware build compile again."""

from pathlib import Path

_PLAIN = set(range(0x20, 0x7F)) - {ord("\\"), ord('"'), ord("?")}


def byte_literal(data: bytes, indent: str = "  ", width: int = 112) -> str:
    """Data as concatenated string literals; every byte that is not plain ASCII is a three-digit octal escape, so
    that no escape can swallow the character after it."""
    lines, line = [], []
    length = 0
    for byte in data:
        piece = chr(byte) if byte in _PLAIN else f"\\{byte:03o}"
        if length + len(piece) > width:
            lines.append(indent + '"' + "".join(line) + '"')
            line, length = [], 0
        line.append(piece)
        length += len(piece)
    if line or not lines:
        lines.append(indent + '"' + "".join(line) + '"')
    return "\n".join(lines)


def write_if_changed(path: Path, text: str) -> bool:
    path.parent.mkdir(parents=True, exist_ok=True)
    if path.exists() and path.read_text(encoding="utf-8") == text:
        return False
    temporary = path.with_suffix(path.suffix + ".tmp")
    temporary.write_text(text, encoding="utf-8")
    temporary.replace(path)
    return True
