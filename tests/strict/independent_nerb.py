#!/usr/bin/python3
"""A second, independent nerb for the suite's own tests.

Written from the tool's contract alone, so that a check which passes both this and the
reference tool binds only what the contract says. It keeps each message as one "letter"
file in the perch's inbox and has receivers look for new letters every 50 ms instead of
being woken.
"""
import json
import os
import shutil
import sys
import time

EXIT_OK, EXIT_FAIL, EXIT_USAGE = 0, 1, 2


class Failure(Exception):
    def __init__(self, text, code=EXIT_FAIL):
        super().__init__(text)
        self.code = code


def say(text):
    sys.stderr.write(text + "\n")
    sys.stderr.flush()


def usage(text):
    raise Failure("nerb: %s\nUsage: nerb COMMAND [OPERANDS]" % text, EXIT_USAGE)


def home_dir():
    return os.environ.get("HOME") or os.environ.get("USERPROFILE")


def data_root():
    root = os.environ.get("QOR_HOME")
    if root:
        return root
    home = home_dir()
    if not home:
        raise Failure("nerb: no HOME to keep perches in")
    return os.path.join(home, ".qor")


def perches_dir():
    return os.path.join(data_root(), "nerbery")


def perch_dir(perch):
    return os.path.join(perches_dir(), perch)


def exists(perch):
    return os.path.isdir(perch_dir(perch))


def online(perch):
    return os.path.exists(os.path.join(perch_dir(perch), "ready"))


def all_perches():
    try:
        names = sorted(os.listdir(perches_dir()))
    except FileNotFoundError:
        return []
    return [n for n in names if os.path.isdir(perch_dir(n))]


def record(perch):
    try:
        with open(os.path.join(perch_dir(perch), "info.json"), "rb") as f:
            return json.loads(f.read().decode("utf-8"))
    except (OSError, ValueError):
        return {}


def is_worker(perch):
    return record(perch).get("state") == "working"


def check_id(perch):
    if not perch or perch.startswith("-") or "/" in perch or "\\" in perch or perch in (".", ".."):
        usage("'%s' is not a perch id" % perch)
    return perch


def register(perch):
    folder = perch_dir(check_id(perch))
    os.makedirs(os.path.join(folder, "inbox"), exist_ok=True)
    info = {
        "nerb_id": perch,
        "pid": os.getppid(),
        "mode": "listen",
        "started": time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime()),
        "session_id": os.environ.get("NERB_SESSION_ID", ""),
        "state": "listener",
    }
    with open(os.path.join(folder, "info.json"), "w", encoding="utf-8") as f:
        f.write(json.dumps(info, separators=(",", ":")))
    open(os.path.join(folder, "ready"), "wb").close()
    say("READY:" + perch)


def take_offline(perch):
    try:
        os.remove(os.path.join(perch_dir(perch), "ready"))
    except FileNotFoundError:
        pass


def whoami(operand, hint):
    """The caller's own perch: the operand, else the session's perch, else the registry's."""
    if operand is not None:
        return check_id(operand)
    session = os.environ.get("NERB_SESSION_ID", "")
    if session:
        mine = [p for p in all_perches() if record(p).get("session_id") == session]
        mine.sort(key=lambda p: (not is_worker(p), record(p).get("started", ""), p))
        if mine:
            return mine[-1]
    home = home_dir()
    if home:
        try:
            with open(os.path.join(home, ".claude", "LIVE_AGENT_IDS.json"), "rb") as f:
                live = json.loads(f.read().decode("utf-8"))
            if live.get("last_used"):
                return check_id(live["last_used"])
            if len(live.get("ids") or []) == 1:
                return check_id(live["ids"][0])
        except (OSError, ValueError, AttributeError):
            pass
    raise Failure("nerb: Could not determine your perch (no operand, no session perch, no live "
                  "agent); name it: " + hint)


def post(target, sender, body, deferred=False):
    inbox = os.path.join(perch_dir(target), "inbox")
    name = "%020d-%d-%s" % (time.time_ns(), os.getpid(), "later" if deferred else "now")
    draft = os.path.join(inbox, ".draft-" + name)
    with open(draft, "wb") as f:
        f.write(("from " + sender + "\n").encode("utf-8") + body)
    os.rename(draft, os.path.join(inbox, name + ".letter"))
    with open(os.path.join(perch_dir(target), "heard"), "a", encoding="utf-8") as f:
        f.write(sender + "\n")


def letters(perch):
    inbox = os.path.join(perch_dir(perch), "inbox")
    try:
        names = sorted(n for n in os.listdir(inbox) if n.endswith(".letter"))
    except FileNotFoundError:
        return []
    return [os.path.join(inbox, n) for n in names]


def split_flags(words, allowed):
    operands, flags = [], set()
    for word in words:
        if word.startswith("--"):
            if word not in allowed:
                usage("unknown option " + word)
            flags.add(word)
        else:
            operands.append(word)
    return operands, flags


def operands_between(operands, low, high, name):
    if not low <= len(operands) <= high:
        usage("wrong number of operands for " + name)
    return operands + [None] * (high - len(operands))


def cmd_setup(words):
    (perch,) = operands_between(split_flags(words, ())[0], 1, 1, "setup")
    register(perch)


def cmd_stop(words):
    operands, flags = split_flags(words, ("--all",))
    if "--all" in flags:
        operands_between(operands, 0, 0, "stop --all")
        for perch in all_perches():
            take_offline(perch)
            say("STOPPED:" + perch)
        say("STOPPED:all")
        return
    (perch,) = operands_between(operands, 1, 1, "stop")
    if exists(check_id(perch)):
        take_offline(perch)
    say("STOPPED:" + perch)


def cmd_list(words):
    operands, flags = split_flags(words, ("--all",))
    operands_between(operands, 0, 0, "list")
    shown = [p for p in all_perches() if "--all" in flags or online(p)]
    if not shown:
        say("No online listeners. Pass --all to include offline.")
        return
    for perch in shown:
        sys.stdout.write("%s %s\n" % (perch, "online" if online(perch) else "offline"))


def send_like(words, command, deferred_allowed):
    operands, flags = split_flags(words, ("--deferred",) if deferred_allowed else ())
    target, sender = operands_between(operands, 1, 2, command)
    check_id(target)
    sender = whoami(sender, "nerb send %s FROM" % target)
    if not exists(target):
        raise Failure("NO_PERCH:" + target)
    post(target, sender, sys.stdin.buffer.read(), "--deferred" in flags)
    say("SENT:" + target)


def cmd_deliver(words):
    send_like(words, "deliver", False)


def cmd_send(words):
    send_like(words, "send", True)


def cmd_reply(words):
    target, me = operands_between(split_flags(words, ())[0], 1, 2, "reply")
    check_id(target)
    me = whoami(me, "nerb reply %s MY_ID" % target)
    if not exists(target):
        raise Failure("NO_PERCH:" + target)
    try:
        with open(os.path.join(perch_dir(me), "heard"), encoding="utf-8") as f:
            heard = f.read().split()
    except OSError:
        heard = []
    if target not in heard:
        raise Failure("NO_MESSAGES:" + target)
    post(target, me, sys.stdin.buffer.read())
    say("REPLIED:" + target)


def cmd_poll(words):
    operands, flags = split_flags(words, ("--setup", "--once"))
    (perch,) = operands_between(operands, 1, 1, "poll")
    if "--setup" in flags:
        register(perch)
    elif not exists(check_id(perch)):
        raise Failure("NO_PERCH:" + perch)
    out = sys.stdout.buffer
    while True:
        waiting = letters(perch)
        # Deferred letters wait until a normal one comes, then go out with it.
        if any(path.endswith("-now.letter") for path in waiting):
            for path in waiting:
                with open(path, "rb") as f:
                    head, _, body = f.read().partition(b"\n")
                if body and not body.endswith(b"\n"):
                    body += b"\n"
                out.write(body + b"__REPLY_TO__:" + head[len(b"from "):] + b"\n")
                out.flush()
                os.remove(path)
            if "--once" in flags:
                return
        elif not online(perch):
            say("poll: %s was stopped" % perch)
            return
        time.sleep(0.05)


def cmd_session_resume(words):
    operands_between(split_flags(words, ())[0], 0, 0, "session-resume")
    normal = [p for p in all_perches() if not is_worker(p)]
    if not normal:
        say("nothing to resume")
    for perch in normal:
        sys.stdout.write("resume %s (session %s)\n" % (perch, record(perch).get("session_id") or "none"))


def cmd_cleanup_session(words):
    operands_between(split_flags(words, ())[0], 0, 0, "cleanup-session")
    session = os.environ.get("NERB_SESSION_ID", "")
    gone = 0
    if session:
        for perch in all_perches():
            if record(perch).get("session_id") == session:
                shutil.rmtree(perch_dir(perch), ignore_errors=True)
                gone += 1
    say("cleaned %d perch(es) of session %s" % (gone, session or "(none)"))


def cmd_reboot(words):
    (perch,) = operands_between(split_flags(words, ())[0], 0, 1, "reboot")
    perch = whoami(perch, "nerb reboot ID")
    if not exists(perch):
        raise Failure("NO_PERCH:" + perch)
    register(perch)


def cmd_live(words):
    if not words:
        usage("live needs commune, psyche-download or signoff")
    sub, rest = words[0], split_flags(words[1:], ())[0]
    if sub == "commune":
        (me,) = operands_between(rest, 0, 1, "live commune")
        body = sys.stdin.buffer.read()
        me = whoami(me, "nerb live commune SELF_ID")
        if not exists(me):
            raise Failure("NO_PERCH:" + me)
        for perch in all_perches():
            if perch != me and online(perch):
                post(perch, me, body)
        say("COMMUNED:" + me)
    elif sub == "psyche-download":
        (me,) = operands_between(rest, 0, 1, "live psyche-download")
        me = whoami(me, "nerb live psyche-download SELF_ID")
        sys.stdout.write(json.dumps(record(me)) + "\n%d letters waiting\n" % len(letters(me)))
    elif sub == "signoff":
        also_stop = bool(rest) and rest[0] == "true"
        if rest and rest[0] in ("true", "false"):
            rest = rest[1:]
        (me,) = operands_between(rest, 0, 1, "live signoff")
        me = whoami(me, "nerb live signoff true SELF_ID")
        if also_stop:
            take_offline(me)
        say("SIGNED_OFF:" + me)
    else:
        usage("unknown live command " + sub)


COMMANDS = {
    "setup": cmd_setup,
    "stop": cmd_stop,
    "list": cmd_list,
    "deliver": cmd_deliver,
    "send": cmd_send,
    "reply": cmd_reply,
    "poll": cmd_poll,
    "session-resume": cmd_session_resume,
    "cleanup-session": cmd_cleanup_session,
    "reboot": cmd_reboot,
    "live": cmd_live,
}


def main(argv):
    try:
        if not argv or argv[0] not in COMMANDS:
            usage("unknown command" if argv else "no command")
        COMMANDS[argv[0]](argv[1:])
        sys.stdout.flush()
        return EXIT_OK
    except Failure as failure:
        say(str(failure))
        return failure.code


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
