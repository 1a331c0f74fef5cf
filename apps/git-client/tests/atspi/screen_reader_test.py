#!/usr/bin/python3
"""The program as a screen reader sees it.

Starts a private X server (Xvfb), a private D-Bus session with the AT-SPI bus
and registry on it (as a desktop does when a screen reader is on), and the
program on a repository made with git. Then, over AT-SPI with pyatspi:

- every control the program's semantic tree lists (written by
  `git-client --semantic-tree`) is in the window's accessible tree, in the same
  order, with a matching role, name, rectangle and selection state;
- pressing "Stage a.txt" through the AT-SPI action interface stages the file
  (checked with `git diff --cached`), and the accessible tree then matches the
  semantic tree of the same press made by `git-client --press`;
- the message box, focused through AT-SPI and typed into with the keyboard,
  reads back the typed text through its text interface.

Every process it starts is ended when it finishes, whether it passes or not.
Usage: screen_reader_test.py PATH/TO/git-client
"""

import ctypes
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

TIME_LIMIT_SECONDS = 60  # the whole run, cleanup included; far above the usual few seconds
WAIT_SECONDS = 20  # any one wait below
BUS_LAUNCHER = "/usr/libexec/at-spi-bus-launcher"

# The semantic tree's role names and the AT-SPI roles Qt gives them.
ATSPI_ROLE_FOR = {
    "window": "frame",
    "group": "panel",
    "page tab": "page tab",
    "list item": "list item",
    "label": "label",
    "button": "push button",
    "check box": "check box",
    "text field": "text",
    "status": "status bar",
}
PRESSABLE_ROLES = {"page tab", "list item", "button", "check box"}


class Failure(Exception):
    pass


def wait_until(what, probe, seconds=WAIT_SECONDS, idle=None):
    """Polls probe() until it returns something true; fails naming what was awaited."""
    deadline = time.monotonic() + seconds
    last_error = None
    while True:
        try:
            value = probe()
            if value:
                return value
        except Exception as error:  # the peer may still be starting up
            last_error = error
        if time.monotonic() > deadline:
            detail = f" (last error: {last_error})" if last_error else ""
            raise Failure(f"timed out after {seconds} s waiting for {what}{detail}")
        if idle:
            idle()
        time.sleep(0.05)


class Processes:
    """Starts helper processes and ends them all, descendants included.

    This process becomes a subreaper, so whatever the helpers start (the
    accessibility bus, the registry) stays our descendant and is ended and
    reaped here too."""

    def __init__(self):
        libc = ctypes.CDLL(None, use_errno=True)
        PR_SET_CHILD_SUBREAPER = 36
        libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)
        self.started = []

    def start(self, name, argv, env, **kwargs):
        log = open(os.path.join(env["GC_TEST_LOGS"], name + ".log"), "wb")
        process = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, stdout=log, stderr=log, **kwargs)
        log.close()
        self.started.append((name, process))
        return process

    @staticmethod
    def descendants():
        parent_of = {}
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                with open(f"/proc/{entry}/stat") as f:
                    fields = f.read().rsplit(")", 1)[1].split()
                parent_of[int(entry)] = int(fields[1])
            except (OSError, IndexError, ValueError):
                continue
        found, frontier = [], [os.getpid()]
        while frontier:
            pid = frontier.pop()
            children = [child for child, parent in parent_of.items() if parent == pid]
            found.extend(children)
            frontier.extend(children)
        return found

    def stop_all(self):
        # The program first, then the buses and the X server, most recent first.
        for _, process in reversed(self.started):
            if process.poll() is None:
                process.terminate()
        deadline = time.monotonic() + 5
        while time.monotonic() < deadline:
            for pid in self.descendants():
                try:
                    os.kill(pid, signal.SIGTERM)
                except ProcessLookupError:
                    pass
            self.reap()
            if not self.descendants():
                return
            time.sleep(0.05)
        for pid in self.descendants():
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        time.sleep(0.1)
        self.reap()

    def reap(self):
        for _, process in self.started:
            process.poll()
        while True:
            try:
                pid, _ = os.waitpid(-1, os.WNOHANG)
            except ChildProcessError:
                return
            if pid == 0:
                return


def run(argv, env, cwd=None):
    result = subprocess.run(argv, env=env, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if result.returncode != 0:
        raise Failure(f"{' '.join(argv)} failed ({result.returncode}):\n{result.stdout.decode(errors='replace')}")
    return result.stdout.decode()


def make_repository(path, env):
    """A committed a.txt and b.txt; a.txt then modified, c.txt untracked."""
    os.makedirs(path)
    run(["git", "init", "-q", "-b", "main", path], env)
    for name, text in (("a.txt", "one\n"), ("b.txt", "two\n")):
        with open(os.path.join(path, name), "w") as f:
            f.write(text)
    run(["git", "add", "a.txt", "b.txt"], env, cwd=path)
    run(["git", "commit", "-q", "-m", "Add a and b"], env, cwd=path)
    with open(os.path.join(path, "a.txt"), "a") as f:
        f.write("changed\n")
    with open(os.path.join(path, "c.txt"), "w") as f:
        f.write("new\n")


def semantic_controls(program, repo, env, out_file, presses=()):
    """The program's semantic tree as its scripting mode writes it, without a display."""
    headless = {k: v for k, v in env.items() if k not in ("DISPLAY", "DBUS_SESSION_BUS_ADDRESS")}
    headless["GIT_CLIENT_REPO"] = repo
    argv = [program]
    for control in presses:
        argv += ["--press", control]
    run(argv + ["--semantic-tree", out_file], headless)
    with open(out_file) as f:
        return json.load(f)["children"]


def staged_names(repo, env):
    return run(["git", "diff", "--cached", "--name-only"], env, cwd=repo).split()


def start_display(processes, env):
    read_end, write_end = os.pipe()
    processes.start("xvfb", ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1600x1000x24", "-dpi", "96",
                             "-nolisten", "tcp", "-noreset"], env, pass_fds=(write_end,))
    os.close(write_end)
    number = b""
    with os.fdopen(read_end, "rb") as pipe:
        number = pipe.readline().strip()
    if not number:
        raise Failure("Xvfb did not start (see xvfb.log)")
    return ":" + number.decode()


def start_session_bus(processes, env):
    read_end, write_end = os.pipe()
    processes.start("dbus-session", ["dbus-daemon", "--session", "--nofork", f"--print-address={write_end}"], env,
                    pass_fds=(write_end,))
    os.close(write_end)
    with os.fdopen(read_end, "rb") as pipe:
        address = pipe.readline().strip().decode()
    if not address:
        raise Failure("the D-Bus session did not start (see dbus-session.log)")
    return address


def accessibility_bus_address(env):
    result = subprocess.run(["xprop", "-root", "AT_SPI_BUS"], env=env, stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL)
    text = result.stdout.decode()
    return text.split('"')[1] if text.count('"') >= 2 else None


class ScreenReader:
    """What a screen reader asks of the program, through pyatspi."""

    def __init__(self):
        import pyatspi  # after the environment names our private buses
        from gi.repository import GLib

        self.pyatspi = pyatspi
        self.context = GLib.MainContext.default()

    def idle(self):
        # Lets libatspi take in the registry's news (applications coming and going).
        while self.context.pending():
            self.context.iteration(False)

    def application(self, name):
        desktop = self.pyatspi.Registry.getDesktop(0)
        for index in range(desktop.childCount):
            app = desktop.getChildAtIndex(index)
            if app is not None and app.name == name:
                return app
        return None

    def window(self, app_name, title):
        app = self.application(app_name)
        if app is None:
            return None
        for index in range(app.childCount):
            window = app.getChildAtIndex(index)
            if window is not None and window.name == title and window.childCount > 0:
                return window
        return None

    def describe(self, accessible, window_extents):
        component = accessible.queryComponent()
        # Screen coordinates less the window's: Qt 5's own window coordinates are unreliable.
        box = component.getExtents(self.pyatspi.DESKTOP_COORDS)
        states = accessible.getState()
        try:
            action = accessible.queryAction()
            actions = [action.getName(i) for i in range(action.nActions)]
        except NotImplementedError:
            actions = []
        return {
            "name": accessible.name,
            "role": accessible.getRoleName(),
            "rect": (box.x - window_extents.x, box.y - window_extents.y, box.width, box.height),
            "selected": states.contains(self.pyatspi.STATE_SELECTED),
            "showing": states.contains(self.pyatspi.STATE_SHOWING),
            "actions": actions,
            "index": accessible.getIndexInParent(),
            "parent_is_window": accessible.parent is not None and accessible.parent.getRoleName() == "frame",
        }

    def controls(self, window):
        window_extents = window.queryComponent().getExtents(self.pyatspi.DESKTOP_COORDS)
        return [self.describe(window.getChildAtIndex(i), window_extents) for i in range(window.childCount)]

    def press(self, window, name):
        """Presses the control through its action interface; returns the control."""
        for index in range(window.childCount):
            control = window.getChildAtIndex(index)
            if control.name == name:
                action = control.queryAction()
                for i in range(action.nActions):
                    if action.getName(i) == "Press":
                        if not action.doAction(i):
                            raise Failure(f'the program refused "Press" on "{name}"')
                        return control
                raise Failure(f'"{name}" offers no "Press" action')
        raise Failure(f'no control named "{name}" in the window')

    def find(self, window, name):
        for index in range(window.childCount):
            control = window.getChildAtIndex(index)
            if control.name == name:
                return control
        raise Failure(f'no control named "{name}" in the window')

    def act(self, control, action_name):
        action = control.queryAction()
        for i in range(action.nActions):
            if action.getName(i) == action_name:
                return action.doAction(i)
        raise Failure(f'"{control.name}" offers no "{action_name}" action')

    def text_of(self, control):
        return control.queryText().getText(0, -1)

    def focused(self, control):
        return control.getState().contains(self.pyatspi.STATE_FOCUSED)

    def gone(self, control):
        """True when a control a tool still holds reports that it left the window."""
        try:
            return control.getIndexInParent() < 0 or control.getState().contains(self.pyatspi.STATE_DEFUNCT)
        except Exception:  # the program no longer knows the object
            return True


# The status line's note while a re-read runs; the scripting mode may write its
# tree in the middle of the re-read its own change set off, which the window
# then finishes. The window settled never shows it.
REREAD_NOTE = " · refreshing…"


def mismatches(expected_controls, seen):
    """Differences between the semantic tree's controls and what AT-SPI shows."""
    problems = []
    expected_controls = [dict(want) for want in expected_controls]
    for want in expected_controls:
        if want["role"] == "status" and want["label"].endswith(REREAD_NOTE):
            want["label"] = want["label"][: -len(REREAD_NOTE)]
            want["rect"] = dict(want["rect"], width=None)  # the text, and so its width, differs
    if len(seen) != len(expected_controls):
        problems.append(f"{len(expected_controls)} controls in the semantic tree, {len(seen)} over AT-SPI")
    for index, (want, got) in enumerate(zip(expected_controls, seen)):
        where = f'control {index} ("{want["label"]}", {want["id"]})'
        if got["name"] != want["label"]:
            problems.append(f'{where}: named "{got["name"]}" over AT-SPI')
        if got["role"] != ATSPI_ROLE_FOR.get(want["role"]):
            problems.append(f'{where}: role "{got["role"]}" over AT-SPI for "{want["role"]}"')
        r = want["rect"]
        want_rect = tuple(None if r[k] is None else int(r[k]) for k in ("x", "y", "width", "height"))
        if any(b is not None and abs(a - b) > 1 for a, b in zip(got["rect"], want_rect)):
            problems.append(f"{where}: rectangle {got['rect']} over AT-SPI, {want_rect} in the tree")
        if want["role"] in ("page tab", "list item") and got["selected"] != want["selected"]:
            problems.append(f"{where}: selected is {got['selected']} over AT-SPI")
        if not got["showing"]:
            problems.append(f"{where}: not showing over AT-SPI")
        if want["role"] in PRESSABLE_ROLES and "Press" not in got["actions"]:
            problems.append(f"{where}: no Press action over AT-SPI (has {got['actions']})")
        if got["index"] != index or not got["parent_is_window"]:
            problems.append(f"{where}: index in parent {got['index']}, parent is window {got['parent_is_window']}")
    return problems


def check(program, work):
    logs = os.path.join(work, "logs")
    runtime = os.path.join(work, "runtime")
    os.makedirs(logs)
    os.makedirs(runtime, mode=0o700)
    home = os.path.join(work, "home")
    env = {
        "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
        "LANG": "C.UTF-8",
        "HOME": home,
        "XDG_CONFIG_HOME": os.path.join(home, ".config"),
        "XDG_DATA_HOME": os.path.join(home, ".local", "share"),
        "XDG_CACHE_HOME": os.path.join(home, ".cache"),
        "XDG_STATE_HOME": os.path.join(home, ".local", "state"),
        "XDG_RUNTIME_DIR": runtime,
        "GSETTINGS_BACKEND": "memory",
        "GIT_CONFIG_NOSYSTEM": "1",
        "GIT_CONFIG_GLOBAL": os.path.join(home, ".gitconfig"),
        "GIT_AUTHOR_NAME": "Test",
        "GIT_AUTHOR_EMAIL": "test@example.com",
        "GIT_COMMITTER_NAME": "Test",
        "GIT_COMMITTER_EMAIL": "test@example.com",
        "GC_TEST_LOGS": logs,
    }
    for name in ("ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"):
        if name in os.environ:
            env[name] = os.environ[name]
    os.makedirs(home)

    repo = os.path.join(work, "repo")
    make_repository(repo, env)
    expected = semantic_controls(program, repo, env, os.path.join(work, "before.json"))
    # The same press made by the scripting mode, on a copy, for the tree that should follow.
    copy = os.path.join(work, "copy")
    shutil.copytree(repo, copy, symlinks=True)
    expected_after = semantic_controls(program, copy, env, os.path.join(work, "after.json"),
                                       presses=["git.change.Stage:Unstaged:a.txt"])
    if staged_names(copy, env) != ["a.txt"]:
        raise Failure("the scripted press did not stage a.txt; the program's scripting mode is broken")

    processes = Processes()
    try:
        env["DISPLAY"] = start_display(processes, env)
        env["DBUS_SESSION_BUS_ADDRESS"] = start_session_bus(processes, env)
        # As a desktop with a screen reader turned on: the accessibility bus is up
        # and its address is on the display before applications start.
        processes.start("at-spi-bus-launcher",
                        [BUS_LAUNCHER, "--launch-immediately", "--a11y=1", "--screen-reader=1"], env)
        wait_until("the accessibility bus", lambda: accessibility_bus_address(env))
        for name in ("DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR", "HOME"):
            os.environ[name] = env[name]
        os.environ.pop("AT_SPI_BUS_ADDRESS", None)
        reader = ScreenReader()

        app_env = dict(env, GIT_CLIENT_REPO=repo, QT_QPA_PLATFORM="xcb")
        app = processes.start("git-client", [program], app_env)

        def window():
            if app.poll() is not None:
                raise Failure(f"the program exited with {app.returncode} (see git-client.log)")
            return reader.window("Git Client", "Git Client")

        def wait_for_window():
            try:
                return wait_until("the program's window over AT-SPI", window, idle=reader.idle)
            except Failure as failure:
                if app.poll() is not None:
                    raise Failure(f"the program exited with {app.returncode} (see git-client.log)") from failure
                raise

        win = wait_for_window()
        # The first frame fills the tree; wait until it matches rather than racing it.
        try:
            wait_until("the window's controls to match the semantic tree",
                       lambda: not mismatches(expected, reader.controls(win)), seconds=5, idle=reader.idle)
        except Failure:
            problems = mismatches(expected, reader.controls(win))
            raise Failure("the window over AT-SPI differs from the semantic tree:\n  " + "\n  ".join(problems))
        print(f"ok: {len(expected)} controls over AT-SPI match the semantic tree")

        if staged_names(repo, env):
            raise Failure("something is staged before the press")
        pressed = reader.press(win, "Stage a.txt")
        wait_until("git to show a.txt staged after the AT-SPI press", lambda: staged_names(repo, env) == ["a.txt"],
                   idle=reader.idle)
        print("ok: pressing \"Stage a.txt\" over AT-SPI staged a.txt")
        try:
            wait_until("the window's controls to match the semantic tree after the press",
                       lambda: not mismatches(expected_after, reader.controls(win)), seconds=10, idle=reader.idle)
        except Failure:
            problems = mismatches(expected_after, reader.controls(win))
            raise Failure("after the press, the window over AT-SPI differs from the scripted press's tree:\n  "
                          + "\n  ".join(problems))
        print(f"ok: after the press, {len(expected_after)} controls over AT-SPI match the scripted press's tree")
        if not reader.gone(pressed):
            raise Failure('"Stage a.txt", held since the press, still answers as a control of the window')
        print('ok: the "Stage a.txt" control held since the press reports that it is gone')

        # A screen reader user moves to the message box through AT-SPI, types on the
        # keyboard, and hears back what is in the box through its text interface.
        message = reader.find(win, "Commit message")
        if reader.text_of(message) != "":
            raise Failure(f"the message box reads {reader.text_of(message)!r} before anything was typed")
        reader.act(message, "SetFocus")
        wait_until("the message box to report focus over AT-SPI",
                   lambda: reader.focused(reader.find(win, "Commit message")), idle=reader.idle)
        typed = "Stage a over AT-SPI"
        # Without a window manager, keys go to the window under the pointer.
        run(["xdotool", "mousemove", "640", "400"], env)
        run(["xdotool", "type", "--delay", "5", typed], env)
        wait_until("the message box to read back what was typed",
                   lambda: reader.text_of(reader.find(win, "Commit message")) == typed, idle=reader.idle)
        print("ok: text typed into the message box reads back through its text interface")
        if app.poll() is not None:
            raise Failure(f"the program exited with {app.returncode} during the test (see git-client.log)")
    finally:
        processes.stop_all()


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    program = os.path.abspath(sys.argv[1])
    for tool in ("Xvfb", "dbus-daemon", "xprop", "xdotool", "git"):
        if shutil.which(tool) is None:
            print(f"FAIL: {tool} is not installed (scripts/bootstrap.sh installs it)", file=sys.stderr)
            return 1
    if not os.access(BUS_LAUNCHER, os.X_OK):
        print(f"FAIL: {BUS_LAUNCHER} is missing (at-spi2-core; scripts/bootstrap.sh installs it)", file=sys.stderr)
        return 1

    def on_signal(number, _frame):
        raise Failure(f"stopped by signal {number}" if number != signal.SIGALRM
                      else f"the whole test took over {TIME_LIMIT_SECONDS} s")

    for number in (signal.SIGTERM, signal.SIGINT, signal.SIGALRM):
        signal.signal(number, on_signal)
    signal.alarm(TIME_LIMIT_SECONDS)

    work = tempfile.mkdtemp(prefix="gc-atspi-")
    started = time.monotonic()
    try:
        check(program, work)
    except Failure as failure:
        print(f"FAIL: {failure}", file=sys.stderr)
        logs = os.path.join(work, "logs")
        for name in sorted(os.listdir(logs)) if os.path.isdir(logs) else []:
            with open(os.path.join(logs, name), errors="replace") as f:
                text = f.read().strip()
            if text:
                print(f"--- {name}\n{text[-4000:]}", file=sys.stderr)
        return 1
    finally:
        signal.alarm(0)
        shutil.rmtree(work, ignore_errors=True)
    print(f"passed in {time.monotonic() - started:.1f} s")
    return 0


if __name__ == "__main__":
    sys.exit(main())
