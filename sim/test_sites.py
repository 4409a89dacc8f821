"""Tests of the simulated production job: the PLC's site model and the programming service's
per-site behaviour. Run in this folder: python3 -m unittest -v test_sites"""
import json
import random
import unittest

from control import Control
from wire import Babbler
from mewtocol import Request
from prog_service import PREFIX, Service
from responder import Responder
from sites import Sites


class Clock:
    """Timers run only when told to; now is set by hand."""

    def __init__(self):
        self.pending = []
        self.now = 0.0

    def schedule(self, seconds, callback):
        self.pending.append((self.now + seconds, callback))

    def advance(self, seconds):
        self.now += seconds
        due = [p for p in self.pending if p[0] <= self.now]
        self.pending = [p for p in self.pending if p[0] > self.now]
        for _, callback in sorted(due, key=lambda p: p[0]):
            callback()

    def time(self):
        return self.now


class SiteModelTest(unittest.TestCase):
    def setUp(self):
        self.clock = Clock()
        self.r = Responder(self.clock.schedule)
        self.m = self.r.machine
        self.m.sites = Sites(self.m.regs, self.clock.schedule, self.clock.time)
        self.c = Control(self.r, Babbler(-1, lambda: False))    # never started

    def word(self, n):
        return self.m.regs.word("R", n)

    def write_status(self, i, value):
        self.m.execute(Request("WCCR", "R", 21 + i, 21 + i, None, (value,)))

    def counters(self, i):
        return [self.m.regs.dd(12070 + 8 * i + n) for n in range(8)]

    def test_request_raises_the_command_word(self):
        self.assertEqual(self.c.handle("site B1 request 3"), ["ok"])
        self.assertEqual(self.word(27), 0x0031)
        self.assertEqual(self.c.handle("set RW0028 32785"), ["ok"])   # raw 0x8011 stays possible
        self.assertEqual(self.word(28), 0x8011)

    def test_status_word_completes_and_counts(self):
        self.c.handle("site A2 request 15")
        self.m.regs.set_dd(12067, 10)
        self.write_status(1, 0xD30F | 0x0C00)    # programmed S1-S4, passed S1, S3, S4
        self.assertEqual(self.counters(1), [1, 0, 0, 1, 1, 0, 1, 0])
        self.assertEqual(self.m.regs.dd(12067), 14)
        # The PLC takes a moment before it clears the request and the result bits.
        self.assertEqual(self.word(26) & 1, 1)
        self.clock.advance(0.3)
        self.assertEqual(self.word(26), 0x00F0)
        self.assertEqual(self.word(22), 0x000F)
        self.assertEqual(self.c.handle("site A2 history"), ["ok 1", "241 57103 0"])

    def test_pass_bits_outside_the_programmed_sockets_do_not_count(self):
        self.c.handle("site A1 request 1")
        self.write_status(0, 0xF10F)
        self.assertEqual(self.counters(0), [1, 0, 0, 0, 0, 0, 0, 0])

    def test_writes_that_complete_nothing(self):
        self.write_status(2, 0xFF0F)                 # no request pending
        self.c.handle("site B1 request 3")
        self.write_status(2, 0xF00F)                 # nothing programmed: the preamble's write
        self.assertEqual(self.counters(2), [0] * 8)
        self.write_status(2, 0x0300)
        self.write_status(2, 0x0300)                 # the same result again while completing
        self.assertEqual(self.counters(2), [0, 1, 0, 1, 0, 0, 0, 0])

    def test_automatic_mode_raises_one_request_after_another(self):
        self.assertEqual(self.c.handle("site B2 auto 3 2 100"), ["ok"])
        self.assertEqual(self.word(28), 0x0031)
        self.write_status(3, 0x3300)
        self.clock.advance(0.3)
        self.assertEqual(self.word(28) & 1, 0)
        self.clock.advance(0.1)
        self.assertEqual(self.word(28), 0x0031)
        self.write_status(3, 0x1300)
        self.clock.advance(1.0)
        self.assertEqual(self.word(28) & 1, 0)      # two devices, then the job is done
        self.assertEqual(self.counters(3), [2, 0, 1, 1, 0, 0, 0, 0])
        self.assertEqual(self.m.regs.dd(12067), 4)

    def test_log_times_and_errors(self):
        self.r.answer(b"%01#RCCR00250025**\r")
        reply = self.c.handle("log times")
        self.assertEqual(reply[0], "ok 1")
        ms, frame = reply[1].split(" ", 1)
        self.assertTrue(ms.isdigit())
        self.assertEqual(frame, "%01#RCCR00250025**\\r")
        for line in ["site C1 request 1", "site A1 request", "site A1 auto 1", "site A1 frob",
                     "site_ms -1"]:
            with self.subTest(line=line):
                self.assertTrue(self.c.handle(line)[0].startswith("err "))


class ServiceTest(unittest.TestCase):
    def setUp(self):
        self.s = Service(run_ms=0, rng=random.Random(3))

    def get(self, path):
        answer = self.s.answer(PREFIX + path)
        return answer.status, answer.body.decode()

    def configure(self, **fields):
        self.s.configure_site({k: [str(v)] for k, v in fields.items()})

    def test_results_of_the_last_accepted_run(self):
        self.assertEqual(json.loads(self.get("A1/opinfo")[1]), {"S1": 0, "S2": 0, "S3": 0, "S4": 0})
        self.configure(site="A1", results="0,1,0,0")
        self.assertEqual(self.get("A1/run/0?mask=15"), (200, "pass"))
        self.assertEqual(json.loads(self.get("A1/opinfo")[1]), {"S1": 0, "S2": 1, "S3": 0, "S4": 0})
        # A refused run leaves the earlier results in place: stale results for the program.
        self.configure(site="A1", accept="busy", results="1,1,1,1")
        self.assertEqual(self.get("A1/run/0?mask=15"), (200, "busy"))
        self.assertEqual(json.loads(self.get("A1/opinfo")[1]), {"S1": 0, "S2": 1, "S3": 0, "S4": 0})
        # Other sites are not touched.
        self.assertEqual(self.get("B2/run/0?mask=1"), (200, "pass"))

    def test_run_time_and_running_until_changed(self):
        self.configure(site="B1", run_ms=-1)
        self.get("B1/run/0?mask=3")
        self.assertEqual(json.loads(self.get("B1/status")[1]), {"status": 1})
        self.configure(site="B1", run_ms=0)
        self.assertEqual(json.loads(self.get("B1/status")[1]), {"status": 0})

    def test_sequences_answer_in_order_and_repeat_the_last(self):
        self.s.set_sequence(PREFIX + "A2/status",
                            b'[[200, "{\\"status\\":1}", 0], [500, "oops", 0], [200, "{\\"status\\":0}", 5]]')
        answers = [self.s.answer(PREFIX + "A2/status") for _ in range(4)]
        self.assertEqual([(a.status, a.body) for a in answers],
                         [(200, b'{"status":1}'), (500, b"oops"), (200, b'{"status":0}'),
                          (200, b'{"status":0}')])
        self.assertEqual(answers[2].delay, 0.005)
        with self.assertRaises(ValueError):
            self.s.set_sequence("/x", b"[]")

    def test_fail_rate_draws_per_socket(self):
        s = Service(run_ms=0, fail_rate=1.0)
        s.answer(PREFIX + "A1/run/0?mask=15")
        self.assertEqual(json.loads(s.answer(PREFIX + "A1/opinfo").body), {"S1": 1, "S2": 1, "S3": 1, "S4": 1})

    def test_log_and_peak(self):
        self.get("conf")
        self.s.begin()
        self.s.begin()
        self.s.end()
        self.s.end()
        self.assertEqual(self.s.peak, 2)
        self.assertEqual([p for _, p in self.s.log], [PREFIX + "conf"])
        self.s.clear()
        self.assertEqual((self.s.peak, self.s.log), (0, []))


if __name__ == "__main__":
    unittest.main()
