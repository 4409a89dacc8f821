"""Tests of the simulated PLC: frames, registers, the machine, failure modes, control, and a loopback
over a real pseudo-terminal. Run in this folder: python3 -m unittest -v test_plc_sim"""
import os
import random
import re
import select
import socket
import signal
import subprocess
import sys
import tempfile
import time
import unittest

import faults
from control import Control
from machine import Machine
from mewtocol import (FrameError, NotForUs, Request, bcc, decode_word, encode_word, parse_request,
                      split_answer)
from plc_state import Registers, parse_name
from responder import Responder
from wire import BYTE_SECONDS, Babbler, FrameSplitter, Writer

HERE = os.path.dirname(os.path.abspath(__file__))


class Clock:
    """A scheduler that only runs when told to."""

    def __init__(self):
        self.pending = []

    def schedule(self, seconds, callback):
        self.pending.append((seconds, callback))

    def run_all(self):
        while self.pending:
            self.pending.pop(0)[1]()


def sealed(text, more=False):
    """A frame with its real check code, computed here by hand, not by the code under test, and
    "&" before the CR when another frame follows."""
    x = 0
    for ch in text:
        x ^= ord(ch)
    return ("%s%02X%s\r" % (text, x, "&" if more else "")).encode()


def counters_data(regs):
    """The data of a read of DD12067 to DD12101 (35 registers, 140 characters) as set below."""
    return "".join(encode_word(regs.dd(n)) for n in range(12067, 12102))


COUNTERS = "%01#RDD1206712101**\r"
NEXT = "%01**&\r"


def running(pid):
    """Whether the process runs (a zombie waiting for its reaper does not)."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


class FrameTest(unittest.TestCase):
    def test_bcc(self):
        for data, want in [(b"%", b"25"), (b"%01", b"24"), (b"%01#RDD0050000500", b"55"),
                           (b"", b"00"), (b"\xff\x0f", b"F0")]:
            self.assertEqual(bcc(data), want, data)

    def test_word_encoding_is_low_byte_first(self):
        for value, text in [(0x1234, "3412"), (10, "0A00"), (0xFFFF, "FFFF"), (0x8000, "0080"),
                            (-2, "FEFF")]:
            self.assertEqual(encode_word(value), text)
            self.assertEqual(decode_word(text), value & 0xFFFF)

    def test_parse_each_command(self):
        cases = [
            ("%01#RCCR00100012**\r", Request("RCCR", "R", 10, 12)),
            ("%01#RCCY00020002**\r", Request("RCCY", "Y", 2, 2)),
            ("%01#RCSR010A**\r", Request("RCSR", "R", 10, 10, 10)),
            ("%01#RCSY0023**\r", Request("RCSY", "Y", 2, 2, 3)),
            ("%01#RDD1200012001**\r", Request("RDD", "D", 12000, 12001)),
            ("%01#WCCR002000200300**\r", Request("WCCR", "R", 20, 20, None, (3,))),
            ("%01#WCCY000100020100FFFF**\r", Request("WCCY", "Y", 1, 2, None, (1, 0xFFFF))),
            ("%01#WCSR012A1**\r", Request("WCSR", "R", 12, 12, 10, (1,))),
            ("%01#WCSY00230**\r", Request("WCSY", "Y", 2, 2, 3, (0,))),
            ("%01#WDD0050000503E8030000D0070000**\r",
             Request("WDD", "D", 500, 503, None, (1000, 0, 2000, 0))),
        ]
        for frame, want in cases:
            with self.subTest(frame=frame):
                self.assertEqual(parse_request(frame.encode()), want)

    def test_parse_checks_a_real_bcc(self):
        self.assertEqual(parse_request(sealed("%01#RDD0050000500")).first, 500)
        with self.assertRaises(FrameError) as e:
            parse_request(b"%01#RDD005000050053\r")
        self.assertEqual(e.exception.code, 40)

    def test_parse_refusals(self):
        cases = [
            ("%01#RDD005000050**\r", 41),           # short field
            ("%01#RDD0050000500XX**\r", 41),        # trailing bytes on a read
            ("%01#WDD0050000501E803**\r", 41),      # one word of data for two registers
            ("%01#WDD0050000500e803**\r", 41),      # lower-case hex
            ("%01#WCSR01202**\r", 41),              # bit data not 0/1
            ("%01#RCSR01G**\r", 41),                # bit not hex
            ("%01#RDD0050A00500**\r", 41),
            ("%01!RDD0050000500**\r", 41),          # no command mark
            ("%01#RCCX00100010**\r", 42),           # inputs: not served
            ("%01#MDD0050000500**\r", 42),
            ("%01#RDD0050100500**\r", 61),          # last before first
        ]
        for frame, code in cases:
            with self.subTest(frame=frame):
                with self.assertRaises(FrameError) as e:
                    parse_request(frame.encode())
                self.assertEqual(e.exception.code, code)

    def test_other_station_is_not_for_us(self):
        with self.assertRaises(NotForUs):
            parse_request(b"%02#RDD0050000500**\r")

    def test_a_request_over_the_frame_limit_is_a_format_fault(self):
        write = "%01#WDD0050000523" + "0100" * 24      # 24 registers: 116 characters with "**\r"
        self.assertEqual(len(parse_request((write + "**\r").encode()).data), 24)
        longer = "%01#WDD0050000524" + "0100" * 25     # 25: 120 characters
        for frame in [longer + "**\r", sealed(longer).decode()]:
            with self.subTest(frame=frame), self.assertRaises(FrameError) as e:
                parse_request(frame.encode())
            self.assertEqual(e.exception.code, 41)

    def test_an_answer_is_split_where_a_frame_is_full(self):
        data = "".join("%04X" % n for n in range(100))     # 400 characters
        cases = [  # (data characters, the data of each frame)
            (108, [data[:108]]),
            (109, [data[:109]]),                            # "%01$RD" + 109 + code + CR: 118
            (110, [data[:108], data[108:110]]),             # "&" takes a character of the first
            (140, [data[:108], data[108:140]]),             # the counters' read: 35 registers
            (331, [data[:108], data[108:219], data[219:331]]),
            (332, [data[:108], data[108:219], data[219:330], data[330:332]]),
            (400, [data[:108], data[108:219], data[219:330], data[330:400]]),
        ]
        for length, pieces in cases:
            for stars in (False, True):
                with self.subTest(length=length, stars=stars):
                    frames = split_answer(b"%01$RD", data[:length].encode(), stars)
                    heads = ["%01$RD"] + ["%01"] * (len(pieces) - 1)
                    want = [sealed(h + d, i + 1 < len(pieces)) for i, (h, d) in
                            enumerate(zip(heads, pieces))]
                    if stars:
                        want = [f[:-4] + b"**&\r" if f.endswith(b"&\r") else f[:-3] + b"**\r"
                                for f in want]
                    self.assertEqual(frames, want)
                    self.assertTrue(all(len(f) <= 118 for f in frames))
                    self.assertTrue(all(len(f) == 118 for f in frames[:-1]))


class NameTest(unittest.TestCase):
    def test_names(self):
        self.assertEqual(parse_name("DD00500"), ("D", 500, None))
        self.assertEqual(parse_name("dd12199"), ("D", 12199, None))
        self.assertEqual(parse_name("RW0099"), ("R", 99, None))
        self.assertEqual(parse_name("YS002_3"), ("Y", 2, 3))
        self.assertEqual(parse_name("RS010_F"), ("R", 10, 15))
        self.assertEqual(parse_name("RS010_15"), ("R", 10, 15))
        for bad in ["DD00499", "DD00600", "DD12200", "RW0100", "YW0010", "YS010_1", "RS010_G",
                    "XW0001", "DD500"]:
            with self.subTest(name=bad), self.assertRaises(ValueError):
                parse_name(bad)

    def test_signed_and_unsigned_values(self):
        regs = Registers()
        regs.set_name("DD00500", 65535)
        self.assertEqual(regs.get_name("DD00500"), -1)
        regs.set_name("RW0010", -32768)
        self.assertEqual(regs.word("R", 10), 0x8000)
        regs.set_name("RS010_5", 1)
        self.assertEqual(regs.get_name("RW0010"), -32768 + 32)
        for name, value in [("DD00500", 65536), ("DD00500", -32769), ("RS010_5", 2)]:
            with self.assertRaises(ValueError):
                regs.set_name(name, value)


class ResponderTest(unittest.TestCase):
    def setUp(self):
        self.clock = Clock()
        self.r = Responder(self.clock.schedule, random.Random(7))

    def ask(self, frame):
        pieces = self.r.answer(frame.encode() if isinstance(frame, str) else frame)
        return b"".join(p for _, p in pieces)

    def test_answers_with_real_bcc(self):
        self.assertEqual(self.ask("%01#WDD0050000501E8030080**\r"), sealed("%01$WD"))
        self.assertEqual(self.ask("%01#RDD0050000501**\r"), sealed("%01$RDE8030080"))
        self.assertEqual(self.ask("%01#RDD0050200502**\r"), sealed("%01$RD0000"))
        self.assertEqual(self.ask("%01#WCCR002100220F000100**\r"), sealed("%01$WC"))
        self.assertEqual(self.ask("%01#RCCR00210022**\r"), sealed("%01$RC0F000100"))
        self.assertEqual(self.ask("%01#RCSR0213**\r"), sealed("%01$RC1"))
        self.assertEqual(self.ask("%01#WCSY00231**\r"), sealed("%01$WC"))
        self.assertEqual(self.ask("%01#RCCY00020002**\r"), sealed("%01$RC0800"))
        self.assertEqual(self.ask("%01#RCSY0022**\r"), sealed("%01$RC0"))
        self.assertEqual(self.ask("%01#WCCY000900090100**\r"), sealed("%01$WC"))
        self.assertEqual(self.r.machine.regs.get_name("YW0009"), 1)

    def test_ranges_reach_both_blocks_but_not_beyond(self):
        self.assertEqual(self.ask("%01#WDD1219812199FFFF0100**\r"), sealed("%01$WD"))
        self.assertEqual(self.ask("%01#RDD1219812199**\r"), sealed("%01$RDFFFF0100"))
        for frame in ["%01#RDD0059912000**\r", "%01#RDD0049900500**\r", "%01#RDD1219912200**\r",
                      "%01#RCCR00990100**\r", "%01#RCCY00100010**\r", "%01#RCSY0100**\r",
                      "%01#WCSR10011**\r"]:
            with self.subTest(frame=frame):
                self.assertEqual(self.ask(frame), sealed("%01!61"))

    def test_error_answers(self):
        self.assertEqual(self.ask("%01#RDD005000050000\r"), sealed("%01!40"))
        self.assertEqual(self.ask("%01#RDD00500**\r"), sealed("%01!41"))
        self.assertEqual(self.ask("%01#RCCX00000000**\r"), sealed("%01!42"))
        self.assertEqual(self.ask("%02#RDD0050000500**\r"), b"")

    def test_stars(self):
        self.r.stars = True
        self.assertEqual(self.ask("%01#RDD0050000500**\r"), b"%01$RD0000**\r")
        self.assertEqual(self.ask("%01#RDD00700**\r"), b"%01!41**\r")

    def test_a_long_answer_comes_frame_by_frame_as_asked(self):
        regs = self.r.machine.regs
        for n, v in [(12067, 7), (12070, 3), (12071, 1), (12100, 2), (12101, 0xABCD)]:
            regs.set_dd(n, v)
        data = counters_data(regs)
        self.assertEqual(self.ask(COUNTERS), sealed("%01$RD" + data[:108], more=True))
        self.assertEqual(self.ask(NEXT), sealed("%01" + data[108:]))
        self.assertEqual(self.ask(NEXT), sealed("%01!43"))        # nothing left to send
        # Asked with the real check code of "%01" too; a wrong one is refused, the rest kept.
        self.ask(COUNTERS)
        self.assertEqual(self.ask("%0125&\r"), sealed("%01!40"))
        self.assertEqual(self.ask("%0124&\r"), sealed("%01" + data[108:]))
        # Another station's request leaves the rest; any request of ours drops it.
        self.ask(COUNTERS)
        self.assertEqual(self.ask("%02#RDD0050000500**\r"), b"")
        self.assertEqual(self.ask("%02**&\r"), b"")
        self.assertEqual(self.ask(NEXT), sealed("%01" + data[108:]))
        self.r.modes.set("WCSR", "error", "42")     # refused as a real PLC may refuse it
        for other in ["%01#RDD0050000500**\r", "%01#RDD00500**\r", "%01#WCSR02001**\r"]:
            with self.subTest(other=other):
                self.ask(COUNTERS)
                self.ask(other)
                self.assertEqual(self.ask(NEXT), sealed("%01!43"))

    def test_a_long_answer_under_stars(self):
        self.r.stars = True
        first = self.ask(COUNTERS)
        self.assertTrue(first.endswith(b"**&\r") and len(first) == 118, first)
        self.assertEqual(self.ask(NEXT), b"%01" + b"0" * 32 + b"**\r")

    def test_log_keeps_every_frame_in_order(self):
        self.ask("%01#RDD0050000500**\r")
        self.ask("%02#X\r")
        self.ask("%01#RCSR0105**\r")
        self.assertEqual([bytes(f) for f in self.r.log],
                         [b"%01#RDD0050000500**\r", b"%02#X\r", b"%01#RCSR0105**\r"])


class ModeTest(unittest.TestCase):
    READ = "%01#RDD0050000500**\r"

    def setUp(self):
        self.r = Responder(Clock().schedule, random.Random(3))

    def pieces(self, frame=READ):
        return self.r.answer(frame.encode())

    def test_each_mode_shapes_the_answer(self):
        good = sealed("%01$RD0000")
        self.r.modes.set("RDD", "silent")
        self.assertEqual(self.pieces(), [])
        self.r.modes.set("RDD", "late", "250")
        self.assertEqual(self.pieces(), [(0.25, good)])
        self.r.modes.set("RDD", "pieces", "40")
        p = self.pieces()
        self.assertEqual([w for w, _ in p], [0.0, 0.04, 0.04])
        self.assertEqual(b"".join(d for _, d in p), good)
        self.assertTrue(all(d for _, d in p))
        self.r.modes.set("RDD", "error", "42")
        self.assertEqual(self.pieces(), [(0.0, sealed("%01!42"))])
        self.r.modes.set("RDD", "drop")
        (_, cut), = self.pieces()
        self.assertTrue(good.startswith(cut) and 0 < len(cut) < len(good) and b"\r" not in cut)
        self.r.modes.set("RDD", "badbcc")
        (_, bad), = self.pieces()
        self.assertEqual(bad[:-3], good[:-3])
        self.assertRegex(bad[-3:].decode(), r"^[0-9A-F]{2}\r$")
        self.assertNotEqual(bad, good)
        self.r.modes.set("RDD", "noisy_late", "300")
        (w0, junk), (w1, late) = self.pieces()
        self.assertEqual((w0, w1, late), (0.0, 0.3, good))
        self.assertTrue(junk.endswith(b"\r") and b"%" not in junk)
        self.r.modes.set("RDD", "junk_after", "100")
        p = self.pieces()
        self.assertEqual([w for w, _ in p], [0.0] + [0.02] * 5)
        self.assertTrue(p[0][1].startswith(good) and len(p[0][1]) > len(good))
        for _, junk in [(0, p[0][1][len(good):])] + p[1:]:
            self.assertTrue(junk.endswith(b"\r") and b"%" not in junk and len(junk) > 1)
        self.r.modes.set("RDD", "noisy_split", "300")
        (w0, junk), (w1, start), (w2, rest) = self.pieces()
        self.assertEqual((w0, w1, w2, start, start + rest), (0.0, 0.3, 0.03, b"%01", good))
        self.assertTrue(junk.endswith(b"\r") and b"%" not in junk)
        self.r.modes.set("RDD", "other_late", "200")
        self.assertEqual(self.pieces(), [(0.0, sealed("%01$WD")), (0.2, good)])
        self.r.modes.set("WCSR", "other_late", "200")
        self.assertEqual(self.r.answer(b"%01#WCSR02011**\r")[0], (0.0, sealed("%01$RD0000")))
        self.r.modes.set("RDD", "wide_late", "200")
        self.assertEqual(self.pieces(), [(0.0, sealed("%01$RD00000000")), (0.2, good)])
        self.r.modes.set("RDD", "garbage")
        for _ in range(20):
            (_, junk), = self.pieces()
            self.assertTrue(junk.endswith(b"\r") and b"%" not in junk and len(junk) > 1)

    def test_each_mode_bends_every_frame_of_a_long_answer(self):
        first, second = split_answer(b"%01$RD", b"0" * 140, False)
        # Each frame goes out as a single answer does under the mode.
        for mode, arg in [("late", 250), ("pieces", 40), ("badbcc", None), ("drop", None),
                          ("wide_late", 200), ("other_late", 200)]:
            for target in ["RDD", "DD12100", "*"]:
                with self.subTest(mode=mode, target=target):
                    self.r.modes.clear()
                    self.r.modes.set(target, mode, arg and str(arg))
                    for frame, good in [(COUNTERS, first), (NEXT, second)]:
                        self.assertEqual(self.pieces(frame), faults.shape(good, (mode, arg), None))
        self.r.modes.clear()
        self.r.modes.set("DD12070", "garbage")
        for frame in [COUNTERS, NEXT]:
            (_, junk), = self.pieces(frame)
            self.assertTrue(junk.endswith(b"\r") and b"%" not in junk)
        self.r.modes.clear()
        self.r.modes.set("RDD", "badbcc")
        (_, bad), = self.pieces(COUNTERS)
        self.assertTrue(bad.endswith(b"&\r") and bad[:-4] == first[:-4] and bad != first)
        # Lost or refused: the frame is still there to be asked for.
        for mode, arg, instead in [("silent", None, []), ("error", "42", [(0.0, sealed("%01!42"))])]:
            with self.subTest(mode=mode):
                self.r.modes.clear()
                self.assertEqual(self.pieces(COUNTERS), [(0.0, first)])
                self.r.modes.set("DD12067", mode, arg)
                self.assertEqual(self.pieces(NEXT), instead)
                self.r.modes.clear()
                self.assertEqual(self.pieces(NEXT), [(0.0, second)])

    def test_a_mode_on_the_asks_for_next_frames_bends_those_only(self):
        first, second = split_answer(b"%01$RD", b"0" * 140, False)
        self.r.modes.set("RDD", "late", "250")
        self.r.modes.set("&", "badbcc")
        self.assertEqual(self.pieces(COUNTERS), [(0.25, first)])
        self.assertEqual(self.pieces(NEXT), [(0.0, faults.wrong_bcc(second))])
        self.r.modes.set("&", "none")
        self.assertEqual(self.pieces(COUNTERS), [(0.25, first)])
        self.assertEqual(self.pieces(NEXT), [(0.25, second)])

    def test_endless_answers_never_end(self):
        data = "0" * 140
        # On the asks only: the first frame as ever, then the last one again and again.
        self.r.modes.set("&", "endless")
        self.assertEqual(self.pieces(COUNTERS), [(0.0, sealed("%01$RD" + data[:108], more=True))])
        for _ in range(3):
            self.assertEqual(self.pieces(NEXT), [(0.0, sealed("%01" + data[108:], more=True))])
        # On the request: a one-frame answer says more follows too, and so does each next one.
        self.r.modes.clear()
        self.r.modes.set("RDD", "endless")
        self.assertEqual(self.pieces(), [(0.0, sealed("%01$RD0000", more=True))])
        for _ in range(3):
            self.assertEqual(self.pieces(NEXT), [(0.0, sealed("%010000", more=True))])
        self.r.modes.set("WCSR", "endless")
        self.assertEqual(self.pieces("%01#WCSR02001**\r"), [(0.0, sealed("%01$WC", more=True))])
        self.assertEqual(self.pieces(NEXT), [(0.0, sealed("%01", more=True))])
        # An error answer ends it; any other request drops it, as ever.
        self.assertEqual(self.pieces("%01#RDD00700**\r"), [(0.0, sealed("%01!41"))])
        self.assertEqual(self.pieces(NEXT), [(0.0, sealed("%01!43"))])
        self.r.modes.clear()
        self.r.modes.set("RDD", "endless")
        self.pieces()
        self.r.modes.clear()
        self.pieces()
        self.assertEqual(self.pieces(NEXT), [(0.0, sealed("%01!43"))])

    def test_badbcc_under_stars_is_still_a_wrong_code(self):
        self.r.stars = True
        self.r.modes.set("*", "badbcc")
        (_, bad), = self.pieces()
        self.assertNotEqual(bad[-3:-1], b"**")
        self.assertNotEqual(bad, sealed("%01$RD0000"))

    def test_refused_or_lost_requests_are_not_carried_out(self):
        for mode, arg in [("silent", None), ("error", "61")]:
            self.r.modes.set("WDD", mode, arg)
            self.pieces("%01#WDD0051000510FFFF**\r")
            self.assertEqual(self.r.machine.regs.dd(510), 0, mode)
        self.r.modes.set("WDD", "drop")
        self.pieces("%01#WDD0051000510FFFF**\r")
        self.assertEqual(self.r.machine.regs.dd(510), 0xFFFF)

    def test_targets(self):
        self.r.modes.set("DD00502", "silent")
        self.assertEqual(self.pieces("%01#RDD0050000501**\r"), [(0.0, sealed("%01$RD00000000"))])
        self.assertEqual(self.pieces("%01#RDD0050000503**\r"), [])
        self.r.modes.set("RS010_5", "error", "40")
        self.assertEqual(self.pieces("%01#RCSR0105**\r"), [(0.0, sealed("%01!40"))])
        self.assertEqual(self.pieces("%01#RCCR00090011**\r"), [(0.0, sealed("%01!40"))])
        self.assertEqual(len(self.pieces("%01#RCSR0104**\r")[0][1]), 10)   # another bit
        self.r.modes.set("RW0010", "silent")
        self.assertEqual(self.pieces("%01#RCSR0104**\r"), [])
        self.assertEqual(len(self.pieces("%01#RCSY0104**\r")[0][1]), 9)    # an output bit: 61
        # names first, then the command, then "*"
        self.r.modes.set("*", "late", "10")
        self.r.modes.set("RCCY", "late", "20")
        self.assertEqual(self.pieces("%01#RCCY00000000**\r")[0][0], 0.02)
        self.assertEqual(self.pieces(self.READ)[0][0], 0.01)
        self.assertEqual(self.pieces("%01#RCSR0105**\r")[0][1], sealed("%01!40"))
        self.assertEqual(self.pieces("%01#RDD00\r")[0][0], 0.01)   # unparsable: "*" still hits
        self.r.modes.set("*", "none")
        self.assertEqual(self.pieces(self.READ)[0][0], 0.0)
        self.r.modes.clear()
        self.assertEqual(self.pieces("%01#RCSR0105**\r"), [(0.0, sealed("%01$RC0"))])

    def test_bad_mode_calls(self):
        for target, mode, arg in [("RDD", "slow", None), ("RDD", "late", None),
                                  ("RDD", "late", "x"), ("RDD", "error", "4"),
                                  ("RDD", "silent", "1"), ("DD00499", "silent", None),
                                  ("RDX", "silent", None)]:
            with self.subTest(mode=(target, mode, arg)), self.assertRaises(ValueError):
                self.r.modes.set(target, mode, arg)


class MachineTest(unittest.TestCase):
    def setUp(self):
        self.clock = Clock()
        self.m = Machine(self.clock.schedule)

    def status(self, bit):
        return self.m.regs.bit("R", 10, bit)

    def write_bit(self, word, bit, on=1):
        self.m.execute(Request("WCSR", "R", word, word, bit, (on,)))

    def test_position_write_moves_the_axes(self):
        self.m.move_ms = 300
        self.m.execute(Request("WDD", "D", 500, 503, None, (1000, 0, 2000, 0)))
        self.assertEqual(self.status(0), 1)
        self.assertEqual(self.clock.pending[0][0], 0.3)
        self.m.execute(Request("WDD", "D", 506, 506, None, (5,)))
        self.clock.pending.pop(0)[1]()
        self.assertEqual(self.status(0), 1)        # the second move is still under way
        self.clock.run_all()
        self.assertEqual(self.status(0), 0)
        self.assertEqual([self.m.regs.dd(n) for n in (500, 501, 502, 503, 506)],
                         [1000, 0, 2000, 0, 5])

    def test_other_writes_do_not_move(self):
        self.m.execute(Request("WDD", "D", 508, 509, None, (1, 2)))
        self.m.execute(Request("WDD", "D", 12000, 12000, None, (1,)))
        self.assertEqual(self.status(0), 0)
        self.assertEqual(self.clock.pending, [])

    def test_operations_end_and_clear_their_request(self):
        self.m.op_ms = 500
        for word, bit in [(2, 0), (2, 1), (3, 0), (3, 1), (50, 0)]:
            with self.subTest(request=(word, bit)):
                self.write_bit(word, bit)
                self.assertEqual((self.status(0), self.m.regs.bit("R", word, bit)), (1, 1))
                self.assertEqual(self.clock.pending[0][0], 0.5)
                self.clock.run_all()
                self.assertEqual((self.status(0), self.m.regs.bit("R", word, bit)), (0, 0))
                self.assertEqual(self.status(1), 0)

    def test_probes_write_heights(self):
        self.m.probe_heights[12011] = 1300
        self.write_bit(1, 0)
        self.write_bit(1, 1)
        self.assertEqual((self.m.regs.dd(12010), self.m.regs.dd(12011)), (0, 0))
        self.clock.run_all()
        self.assertEqual((self.m.regs.dd(12010), self.m.regs.dd(12011)), (1234, 1300))

    def test_ended_sequences_are_counted(self):
        self.write_bit(2, 0)
        self.write_bit(2, 0)                         # already running: no second run
        self.assertEqual(self.m.ended[(2, 0)], 0)
        self.clock.run_all()
        self.m.fail = True
        self.write_bit(2, 0)
        self.clock.run_all()
        self.write_bit(50, 0)
        self.write_bit(20, 2)                        # an aborted sequence has not ended
        self.clock.run_all()
        self.assertEqual((self.m.ended[(2, 0)], self.m.ended[(50, 0)], self.m.ended[(2, 1)]),
                         (2, 0, 0))

    def test_failure_clear_and_reset(self):
        self.m.fail = True
        self.write_bit(1, 0)
        self.clock.run_all()
        self.assertEqual((self.status(1), self.m.regs.dd(12010)), (1, 0))
        self.m.fail = False
        self.assertEqual(self.status(1), 1)          # "fail off" clears nothing
        self.write_bit(20, 1)
        self.assertEqual((self.status(1), self.m.regs.bit("R", 20, 1)), (0, 0))
        self.m.fail = True
        self.write_bit(3, 1)
        self.write_bit(20, 2)                        # reset aborts the operation
        self.assertEqual((self.status(0), self.status(1)), (0, 0))
        self.assertEqual((self.m.regs.bit("R", 3, 1), self.m.regs.bit("R", 20, 2)), (0, 0))
        self.clock.run_all()
        self.assertEqual(self.status(1), 0)

    def test_plain_bits_are_just_stored(self):
        self.write_bit(20, 0)
        self.m.execute(Request("WCSY", "Y", 2, 2, 1, (1,)))
        self.write_bit(2, 0, 0)
        self.assertEqual((self.m.regs.bit("R", 20, 0), self.m.regs.bit("Y", 2, 1)), (1, 1))
        self.assertEqual(self.clock.pending, [])


class ControlTest(unittest.TestCase):
    def setUp(self):
        self.r = Responder(Clock().schedule)
        self.babbler = Babbler(-1, lambda: False)     # never started: only its switch is used
        self.c = Control(self.r, self.babbler)

    def test_requests(self):
        h = self.c.handle
        self.assertEqual(h("set DD00500 -2"), ["ok"])
        self.assertEqual(h("get DD00500"), ["ok -2"])
        self.assertEqual(h("set RW0011 65535"), ["ok"])
        self.assertEqual(h("get RW0011"), ["ok -1"])
        self.assertEqual(h("set RS010_5 1"), ["ok"])
        self.assertEqual(h("get RW0010"), ["ok 32"])
        self.assertEqual(h("get YS002_3"), ["ok 0"])
        self.assertEqual(h("set probe_tray 999"), ["ok"])
        self.assertEqual(self.r.machine.probe_heights[12010], 999)
        self.assertEqual(h("mode WDD late 300"), ["ok"])
        self.assertEqual(h("stars on"), ["ok"])
        self.assertTrue(self.r.stars)
        self.assertEqual(h("pace on"), ["ok"])
        self.assertTrue(self.r.pace)
        self.assertEqual(h("move_ms 20"), ["ok"])
        self.assertEqual(h("op_ms 30"), ["ok"])
        self.assertEqual((self.r.machine.move_ms, self.r.machine.op_ms), (20, 30))
        self.assertEqual(h("fail on"), ["ok"])
        self.assertTrue(self.r.machine.fail)
        self.assertEqual(h("babble on"), ["ok"])
        self.assertTrue(self.babbler.on)
        self.babbler.sent = 300
        self.assertEqual(h("babbled"), ["ok 300"])
        self.assertEqual(h("babble bursts 100 300"), ["ok"])
        self.assertEqual((self.babbler.on, self.babbler.bursts), (True, (0.1, 0.3)))
        self.assertEqual(h("babble on"), ["ok"])
        self.assertIsNone(self.babbler.bursts)
        self.assertEqual(h("ended RS050_0"), ["ok 0"])
        self.r.machine.ended[(50, 0)] = 3
        self.assertEqual(h("ended rs050_0"), ["ok 3"])
        self.assertEqual(h("clear"), ["ok"])
        self.assertFalse(self.babbler.on)
        self.assertEqual(h("quit"), ["ok"])
        self.assertTrue(self.c.quit_asked)

    def test_log_lines(self):
        self.r.answer(b"%01#RDD0050000500**\r")
        self.r.answer(b"%01#\x01\n\r")
        self.assertEqual(self.c.handle("log"),
                         ["ok 2", "%01#RDD0050000500**\\r", "%01#\\x01\\x0A\\r"])
        self.assertEqual(self.c.handle("log clear"), ["ok"])
        self.assertEqual(self.c.handle("log"), ["ok 0"])

    def test_errors(self):
        for line in ["", "frob", "get", "get DD00499", "set DD00500", "set DD00500 x",
                     "set DD00500 70000", "set RS010_5 2", "mode RDD", "mode RDD slow",
                     "stars maybe", "babble maybe", "babble bursts 100", "babble on 1 2",
                     "babble bursts 100 -1", "babbled 1", "move_ms -1", "log everything", "get DD00500 1",
                     "unsent", "ended", "ended RS020_2", "ended RS001_2", "ended YS002_0", "ended DD00500"]:
            with self.subTest(line=line):
                reply = self.c.handle(line)
                self.assertEqual(len(reply), 1)
                self.assertTrue(reply[0].startswith("err "), reply)


class SplitterTest(unittest.TestCase):
    def test_noise_and_split_chunks(self):
        s = FrameSplitter()
        self.assertEqual(s.feed(b"\x00zz%01#RD", 1.0, False), [])
        self.assertEqual(s.feed(b"D0050000500**\r%01", 2.0, False),
                         [(2.0, b"%01#RDD0050000500**\r")])
        self.assertEqual(s.feed(b"#X\rjunk\r%0%01#Y\r", 3.0, False),
                         [(3.0, b"%01#X\r"), (3.0, b"%01#Y\r")])

    def test_endless_noise_is_dropped(self):
        s = FrameSplitter()
        s.feed(b"x" * 10000, 1.0, False)
        s.feed(b"%01#RD" + b"y" * 5000, 1.0, False)
        self.assertEqual(s.feed(b"\r", 1.0, False), [])
        s.feed(b"z" * 5000 + b"%01#RDD0050000500**", 1.0, False)
        self.assertEqual(s.feed(b"\r", 1.0, False), [(1.0, b"%01#RDD0050000500**\r")])

    def test_paced_frames_arrive_after_their_wire_time(self):
        s = FrameSplitter()
        frame = b"%01#RDD0050000500**\r"
        (at, got), = s.feed(frame, 10.0, True)
        self.assertEqual(got, frame)
        self.assertAlmostEqual(at, 10.0 + len(frame) * BYTE_SECONDS)
        # A second frame written at once queues behind the first on the line.
        (at2, _), = s.feed(frame, 10.001, True)
        self.assertAlmostEqual(at2, 10.0 + 2 * len(frame) * BYTE_SECONDS)


class WriterTest(unittest.TestCase):
    def setUp(self):
        self.r, self.w = os.pipe()

    def tearDown(self):
        os.close(self.r)
        os.close(self.w)

    def read_all(self, count):
        got = b""
        deadline = time.monotonic() + 5
        while got.count(b"\r") < count and time.monotonic() < deadline:
            if select.select([self.r], [], [], 0.1)[0]:
                got += os.read(self.r, 100)
        return got

    def test_answers_keep_their_order(self):
        writer = Writer(self.w)                  # its thread not started yet
        writer.send(0.0, [(0.0, b"A\r")], False)
        self.assertEqual((self.read_all(1), writer.unsent()), (b"A\r", 0))   # due now: at once
        writer.send(0.0, [(0.05, b"B\r")], False)
        writer.send(0.0, [(0.0, b"C\r")], False)   # behind a late one: it waits its turn
        self.assertEqual(writer.unsent(), 2)
        self.assertEqual(select.select([self.r], [], [], 0.1)[0], [])
        writer.start()
        self.assertEqual(self.read_all(2), b"B\rC\r")
        deadline = time.monotonic() + 5
        while writer.unsent() and time.monotonic() < deadline:
            time.sleep(0.01)
        self.assertEqual(writer.unsent(), 0)


class LoopbackTest(unittest.TestCase):
    """The whole program: a pty, the control socket, start-up lines, quit."""

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.sock_path = os.path.join(self.tmp.name, "ctl")
        state = os.path.join(self.tmp.name, "state.json")
        with open(state, "w") as f:
            f.write('{"DD12059": -5, "RS010_6": 1}')
        self.proc = self.start("--move-ms", "50", "--state", state)
        lines = [self.proc.stdout.readline().strip() for _ in range(3)]
        self.assertEqual(lines[1:], ["control: " + self.sock_path, "ready"])
        self.pty = re.fullmatch(r"pty: (/dev/\S+)", lines[0]).group(1)
        self.ctl = socket.socket(socket.AF_UNIX)
        self.ctl.settimeout(5)
        self.ctl.connect(self.sock_path)
        self.ctl_file = self.ctl.makefile("r")

    def start(self, *args, control=None):
        return subprocess.Popen([sys.executable, "-B", os.path.join(HERE, "plc_sim.py"),
                                 "--control", control or self.sock_path] + list(args),
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)

    def tearDown(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            self.proc.wait(5)
        self.ctl_file.close()
        self.ctl.close()
        self.proc.stdout.close()
        self.proc.stderr.close()
        self.tmp.cleanup()

    def command(self, line):
        self.ctl.sendall(line.encode() + b"\n")
        return self.ctl_file.readline().rstrip("\n")

    def exchange(self, fd, frame):
        os.write(fd, frame)
        reply = b""
        deadline = time.monotonic() + 5
        while not reply.endswith(b"\r") and time.monotonic() < deadline:
            if select.select([fd], [], [], 0.1)[0]:
                reply += os.read(fd, 100)
        return reply

    def test_serves_the_pty_across_reopen(self):
        for _ in range(2):         # the program may close and reopen its port
            fd = os.open(self.pty, os.O_RDWR | os.O_NOCTTY)
            try:
                self.assertEqual(self.exchange(fd, b"%01#WDD0050000500D204**\r"), sealed("%01$WD"))
                self.assertEqual(self.exchange(fd, sealed("%01#RDD0050000500")),
                                 sealed("%01$RDD204"))
            finally:
                os.close(fd)
        self.assertEqual(self.command("get DD00500"), "ok 1234")
        self.assertEqual(self.command("log"), "ok 4")
        self.assertEqual(self.ctl_file.readline().rstrip("\n"), "%01#WDD0050000500D204**\\r")

    def test_a_long_answer_comes_in_frames_over_the_line(self):
        self.assertEqual(self.command("set DD12067 7"), "ok")
        self.assertEqual(self.command("set DD12100 2"), "ok")
        data = "0700" + "0000" * 32 + "0200" + "0000"
        fd = os.open(self.pty, os.O_RDWR | os.O_NOCTTY)
        try:
            self.assertEqual(self.exchange(fd, COUNTERS.encode()), sealed("%01$RD" + data[:108], True))
            self.assertEqual(self.exchange(fd, NEXT.encode()), sealed("%01" + data[108:]))
        finally:
            os.close(fd)

    def test_control_steers_answers_and_quit_ends(self):
        fd = os.open(self.pty, os.O_RDWR | os.O_NOCTTY)
        try:
            self.assertEqual(self.command("set RW0010 7"), "ok")
            self.assertEqual(self.command("stars on"), "ok")
            self.assertEqual(self.command("pace on"), "ok")
            self.assertEqual(self.exchange(fd, b"%01#RCCR00100010**\r"), b"%01$RC0700**\r")
            self.assertEqual(self.command("mode RCCR pieces 20"), "ok")
            self.assertEqual(self.exchange(fd, b"%01#RCCR00100010**\r"), b"%01$RC0700**\r")
        finally:
            os.close(fd)
        self.assertEqual(self.command("quit"), "ok")
        self.assertEqual(self.proc.wait(5), 0)
        self.assertFalse(os.path.exists(self.sock_path))

    def test_babble_until_told_to_stop(self):
        fd = os.open(self.pty, os.O_RDWR | os.O_NOCTTY)
        try:
            self.assertEqual(self.command("babble on"), "ok")
            noise = b""
            deadline = time.monotonic() + 5
            while len(noise) < 100000 and time.monotonic() < deadline:
                if select.select([fd], [], [], 0.1)[0]:
                    noise += os.read(fd, 65536)
            self.assertGreaterEqual(len(noise), 100000)
            self.assertNotIn(b"%", noise)
            self.assertIn(b"\r", noise)
            self.assertEqual(self.command("babble off"), "ok")
            # Only what was already on its way comes after "off"; then the line is quiet.
            while select.select([fd], [], [], 0.3)[0]:
                noise += os.read(fd, 65536)
            sent = int(self.command("babbled").split()[1])
            self.assertEqual(len(noise), sent)
            self.assertEqual(self.exchange(fd, sealed("%01#RDD1200012000")), sealed("%01$RD0000"))
        finally:
            os.close(fd)

    def test_babble_in_bursts(self):
        fd = os.open(self.pty, os.O_RDWR | os.O_NOCTTY)
        try:
            self.assertEqual(self.command("babble bursts 50 200"), "ok")
            # (time the bytes came, bytes): bursts of short lines, quiet between them
            chunks = []
            deadline = time.monotonic() + 3
            while time.monotonic() < deadline:
                if select.select([fd], [], [], 0.05)[0]:
                    chunks.append((time.monotonic(), os.read(fd, 65536)))
            self.assertEqual(self.command("babble off"), "ok")
            noise = b"".join(data for _, data in chunks)
            self.assertNotIn(b"%", noise)
            self.assertTrue(all(len(line) < 40 for line in noise.split(b"\r")))
            gaps = [b[0] - a[0] for a, b in zip(chunks, chunks[1:])]
            self.assertGreaterEqual(sum(1 for g in gaps if g >= 0.09), 3)
            self.assertLessEqual(max(gaps), 0.6)
        finally:
            os.close(fd)

    def test_unsent_counts_answers_until_written(self):
        fd = os.open(self.pty, os.O_RDWR | os.O_NOCTTY)
        try:
            self.assertEqual(self.command("unsent"), "ok 0")
            self.assertEqual(self.command("mode RCCR late 1000"), "ok")
            os.write(fd, b"%01#RCCR00100010**\r")
            os.write(fd, b"%01#RDD0050000500**\r")    # held back behind the late one
            deadline = time.monotonic() + 5
            while self.command("unsent") != "ok 2" and time.monotonic() < deadline:
                time.sleep(0.01)
            self.assertEqual(self.command("unsent"), "ok 2")
            while self.command("unsent") != "ok 0" and time.monotonic() < deadline:
                time.sleep(0.01)
            self.assertEqual(select.select([fd], [], [], 0)[0], [fd])   # both are on the line
            self.assertEqual(os.read(fd, 100).count(b"\r"), 2)
        finally:
            os.close(fd)


    def test_start_state_and_sigterm(self):
        self.assertEqual(self.command("get DD12059"), "ok -5")
        self.assertEqual(self.command("get RW0010"), "ok 64")
        self.proc.terminate()
        self.assertEqual(self.proc.wait(5), 0)
        self.assertFalse(os.path.exists(self.sock_path))

    def test_sigterms_while_stopping_end_it_quietly(self):
        # A group signal followed by a parent's own kill, as when scripts/run is interrupted: the
        # signals keep coming until it has gone, so that one lands while it unwinds.
        deadline = time.monotonic() + 5
        while self.proc.poll() is None and time.monotonic() < deadline:
            self.proc.send_signal(signal.SIGTERM)
        self.proc.wait(5)
        self.assertEqual(self.proc.stderr.read(), "")

    def test_ends_when_its_parent_is_gone(self):
        # A shell starts a second simulator and, once it serves, exits, as a test killed at its
        # limit does.
        other_sock = os.path.join(self.tmp.name, "orphan")
        shell = subprocess.run(
            ["sh", "-c", '"$0" -B "$1" --control "$2" >/dev/null 2>&1 & '
                         'while [ ! -S "$2" ]; do sleep 0.1; done; echo $!',
             sys.executable, os.path.join(HERE, "plc_sim.py"), other_sock],
            capture_output=True, text=True, timeout=20)
        pid = int(shell.stdout)
        deadline = time.monotonic() + 20
        while running(pid) and time.monotonic() < deadline:
            time.sleep(0.1)
        self.assertFalse(running(pid))

    def test_bad_state_file_stops_the_start(self):
        bad = os.path.join(self.tmp.name, "bad.json")
        with open(bad, "w") as f:
            f.write('{"DD00499": 1}')
        other = self.start("--state", bad, control=os.path.join(self.tmp.name, "other"))
        out, err = other.communicate(timeout=5)
        self.assertEqual((other.returncode, out), (2, ""))
        self.assertIn("DD00499", err)


if __name__ == "__main__":
    unittest.main()
