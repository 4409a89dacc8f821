"""A simulator ends when the process that started it is gone: a test killed at its time limit
must not leave its simulator running, holding the test runner's output pipe open."""
import os
import signal
import threading
import time


def exit_with_parent(period_s=0.5):
    """Sends this process SIGTERM once its parent has gone (it is then someone else's child)."""
    parent = os.getppid()

    def watch():
        while os.getppid() == parent:
            time.sleep(period_s)
        os.kill(os.getpid(), signal.SIGTERM)

    threading.Thread(target=watch, name="orphan-watch", daemon=True).start()
