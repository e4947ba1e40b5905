"""Runs a program on a pseudo-terminal, types a password when it prompts, and checks that the
terminal's echo was off while the password was typed and on again when the program ended.

pty-drive.py PASSWORD EXPECTED_EXIT LOG -- PROGRAM ARGS...
Writes everything the terminal showed to LOG; exits 0 when every check held."""
import os
import pty
import select
import sys
import termios
import time

# The tests' deadline of a minute (tests/support/WaitDeadline.h): reached only on a real fault.
DEADLINE_SECONDS = 60


def read_until(fd, wanted, deadline):
    shown = b""
    while wanted not in shown:
        remaining = deadline - time.monotonic()
        if remaining <= 0:
            raise SystemExit("deadline passed waiting for %r; shown so far: %r" % (wanted, shown))
        ready, _, _ = select.select([fd], [], [], remaining)
        if ready:
            try:
                chunk = os.read(fd, 4096)
            except OSError:
                chunk = b""
            if not chunk:
                raise SystemExit("program ended before %r; shown: %r" % (wanted, shown))
            shown += chunk
    return shown


def read_rest(fd, deadline):
    shown = b""
    while time.monotonic() < deadline:
        ready, _, _ = select.select([fd], [], [], deadline - time.monotonic())
        if not ready:
            continue
        try:
            chunk = os.read(fd, 4096)
        except OSError:  # EIO: the program closed the terminal
            break
        if not chunk:
            break
        shown += chunk
    return shown


def main():
    password, expected_exit, log = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    program = sys.argv[sys.argv.index("--") + 1:]
    deadline = time.monotonic() + DEADLINE_SECONDS
    pid, fd = pty.fork()
    if pid == 0:
        os.execvp(program[0], program)
    echo_before = termios.tcgetattr(fd)[3] & termios.ECHO
    shown = read_until(fd, b": ", deadline)
    # The prompt is written before the echo goes off: wait for that state, not for a time.
    while termios.tcgetattr(fd)[3] & termios.ECHO:
        if time.monotonic() > deadline:
            raise SystemExit("the echo never went off")
        select.select([], [], [], 0.01)
    os.write(fd, password.encode() + b"\n")
    shown += read_rest(fd, deadline)
    _, status = os.waitpid(pid, 0)
    try:
        echo_after = termios.tcgetattr(fd)[3] & termios.ECHO
    except termios.error:
        echo_after = None
    with open(log, "wb") as out:
        out.write(shown)
    failures = []
    if not echo_before:
        failures.append("the terminal had no echo to begin with")
    if echo_after is not None and not echo_after:
        failures.append("the echo was not turned on again")
    if os.WEXITSTATUS(status) != expected_exit:
        failures.append("exit %d, expected %d" % (os.WEXITSTATUS(status), expected_exit))
    if password.encode() in shown:
        failures.append("the password was shown")
    if failures:
        sys.stderr.write("; ".join(failures) + "\n" + shown.decode(errors="replace") + "\n")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
