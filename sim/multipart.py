"""multipart/form-data bodies taken apart: pure functions, standard library only."""
from collections import namedtuple
from email.message import Message

Part = namedtuple("Part", "name filename content_type data")


class FormError(ValueError):
    """A body that is not well-formed multipart/form-data; the text says what is wrong."""


def _params(header_name, value):
    """(main value lower-cased, {param: value}) of a header such as Content-Type, quotes undone."""
    msg = Message()
    msg[header_name] = value
    params = msg.get_params(header=header_name) or []
    main = params[0][0].strip().lower() if params else ""
    return main, {k.lower(): v for k, v in params[1:]}


def boundary_of(content_type):
    """The boundary named by a Content-Type header of multipart/form-data."""
    if content_type is None:
        raise FormError("the request has no Content-Type")
    media, params = _params("Content-Type", content_type)
    if media != "multipart/form-data":
        raise FormError(f"Content-Type is {content_type!r}, not multipart/form-data")
    boundary = params.get("boundary")
    if not boundary:
        raise FormError("Content-Type names no boundary")
    if len(boundary) > 70:
        raise FormError("the boundary is longer than 70 characters")
    return boundary.encode("latin-1")


def _part(raw, index):
    if raw.startswith(b"\r\n"):
        raise FormError(f"part {index + 1} has no headers")
    head, sep, data = raw.partition(b"\r\n\r\n")
    if not sep:
        raise FormError(f"part {index + 1} has no blank line after its headers")
    headers = {}
    for line in head.decode("latin-1").split("\r\n"):
        name, colon, value = line.partition(":")
        if not colon or not name.strip():
            raise FormError(f"part {index + 1} has a malformed header line {line!r}")
        headers[name.strip().lower()] = value.strip()
    disposition = headers.get("content-disposition")
    if disposition is None:
        raise FormError(f"part {index + 1} has no Content-Disposition")
    kind, params = _params("Content-Disposition", disposition)
    if kind != "form-data" or not params.get("name"):
        raise FormError(f"part {index + 1} is not form-data with a name: {disposition!r}")
    return Part(params["name"], params.get("filename"), headers.get("content-type"), data)


def parse_form(content_type, body):
    """The parts of a multipart/form-data body, in order. Raises FormError on a malformed body."""
    dash = b"--" + boundary_of(content_type)
    if body.startswith(dash):
        pos = 0
    else:                                # a preamble may come first
        pos = body.find(b"\r\n" + dash)
        if pos < 0:
            raise FormError("the body does not contain the boundary of its Content-Type")
        pos += 2
    parts = []
    while True:
        pos += len(dash)
        if body.startswith(b"--", pos):  # closing delimiter; an epilogue may follow
            return parts
        while body[pos:pos + 1] in (b" ", b"\t"):
            pos += 1
        if not body.startswith(b"\r\n", pos):
            raise FormError("a boundary line is not followed by CR LF")
        start = pos + 2
        end = body.find(b"\r\n" + dash, start)
        if end < 0:
            raise FormError("the body does not end with the closing boundary")
        parts.append(_part(body[start:end], len(parts)))
        pos = end + 2
