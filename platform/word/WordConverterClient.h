// The two small programs of a Word converter, run by Debian's /usr/bin/python3
// (with python3-uno): the client that the host speaks to, and the guard that
// runs the office for it. Text constants only; see WordConverter.cpp.
#pragma once

namespace qv::word {

// The client: argv is the office program, its profile folder, the office's
// pipe name, the time limit of the start in seconds and the guard's program.
// It starts the guard, connects to the office through its pipe and answers
// "ready <TAB> office pid <TAB> office process group"; then it converts one
// request line ("pdf|docx <TAB> source <TAB> target") after the other and
// answers each with "ok <TAB> pages", "error <TAB> reason <TAB> office's
// words" (the office goes on) or "gone <TAB> office's words" (the office
// has ended: so does the client). A reason is ours and may be empty; the
// office's words are for the operator. The client ends when its input
// closes, when the host cannot be answered, when the guard ends and when the
// office ends; its guard then stops the office.
inline constexpr char kConverterClient[] = R"py(
import os, select, signal, subprocess, sys, time
program, profile, pipe, limit, guard_program = sys.argv[1], sys.argv[2], sys.argv[3], float(sys.argv[4]), sys.argv[5]
guard = None
guard_end = None
def end(*_):
    # Closing the guard's pipe tells it to stop the office; it is waited for.
    try: os.close(guard_end)
    except Exception: pass
    try: guard.wait(10)
    except Exception: pass
    os._exit(0)
signal.signal(signal.SIGTERM, end)
def reply(*parts):
    line = ("\t".join(p.replace("\t", " ").replace("\n", " ") for p in parts) + "\n").encode("utf-8", "replace")
    try:
        while line:
            line = line[os.write(1, line):]
    except OSError:
        end()  # the host is gone: no one to answer
try:
    import uno
    from com.sun.star.beans import PropertyValue
except ImportError as e:
    reply("error", "its client needs python3-uno", str(e)); end()
def prop(name, value):
    p = PropertyValue(); p.Name = name; p.Value = value; return p
def alive(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] not in "ZX"
    except (OSError, IndexError):
        return False
read_end, guard_end = os.pipe()
host = os.dup(0)
try:
    guard = subprocess.Popen([sys.executable, "-c", guard_program, program, uno.systemPathToFileUrl(profile), profile,
                              pipe, str(host)], stdin=read_end, stdout=subprocess.PIPE, pass_fds=(host,))
except OSError as e:
    reply("error", "its guard cannot be started", str(e)); end()
os.close(read_end)
os.close(host)
said = guard.stdout.readline().decode("utf-8", "replace").split()
if len(said) != 1 or not said[0].isdigit():
    reply("error", "it cannot be run", " ".join(said[1:])); end()
group = int(said[0])
local = uno.getComponentContext()
resolver = local.ServiceManager.createInstanceWithContext("com.sun.star.bridge.UnoUrlResolver", local)
deadline = time.time() + limit
desktop = None
while desktop is None:
    if not alive(group):
        ended = guard.stdout.readline().decode("utf-8", "replace").rstrip("\n").split(" ", 2) + ["", ""]
        reply("error", "it ended with status " + ended[1], ended[2]); end()
    if time.time() > deadline:
        reply("error", "it did not start within %d seconds" % limit); end()
    try:
        context = resolver.resolve("uno:pipe,name=" + pipe + ";urp;StarOffice.ComponentContext")
        desktop = context.ServiceManager.createInstanceWithContext("com.sun.star.frame.Desktop", context)
    except Exception:
        time.sleep(0.05)
# The office's own process (the launcher waits for it), else the launcher.
office = group
for entry in os.listdir("/proc"):
    try:
        with open("/proc/%s/stat" % entry) as f:
            stat = f.read()
        name, rest = stat[stat.index("(") + 1:stat.rindex(")")], stat[stat.rindex(")") + 2:].split()
        if name == "soffice.bin" and int(rest[2]) == group:
            office = int(entry)
    except (OSError, ValueError, IndexError):
        pass
reply("ready", str(office), str(group))
received = b""
while True:
    while b"\n" not in received:
        ready = select.select([0, guard.stdout], [], [])[0]
        if guard.stdout in ready:
            end()  # the guard has stopped the office
        chunk = os.read(0, 65536)
        if not chunk:
            end()
        received += chunk
    line, received = received.split(b"\n", 1)
    kind, source, target = line.decode("utf-8").split("\t")
    if not alive(office):
        reply("gone", "the office had ended"); end()
    doc = None
    try:
        doc = desktop.loadComponentFromURL(uno.systemPathToFileUrl(source), "_blank", 0,
                                           (prop("Hidden", True), prop("ReadOnly", True)))
        if doc is None:
            reply("error", "it could not read the file"); continue
        read_as = next((a.Value for a in doc.getArgs() if a.Name == "FilterName"), "")
        if kind == "docx":
            if not read_as.startswith("MS Word 97") and not read_as.startswith("MS WinWord"):
                reply("error", "it is not a Word 97-2003 document (read as " + (read_as or "nothing") + ")"); continue
            doc.storeToURL(uno.systemPathToFileUrl(target), (prop("FilterName", "MS Word 2007 XML"),))
            reply("ok", "0")
        else:
            doc.storeToURL(uno.systemPathToFileUrl(target), (prop("FilterName", "writer_pdf_Export"),))
            reply("ok", str(doc.getCurrentController().getPropertyValue("PageCount")))
    except Exception as e:
        words = getattr(e, "Message", "") or str(e) or type(e).__name__
        if "Disposed" in type(e).__name__ or not alive(office) or (time.sleep(0.2) or not alive(office)):
            doc = None
            reply("gone", words); end()
        reply("error", "", words)
    finally:
        if doc is not None:
            try: doc.close(True)
            except Exception: pass
)py";

// The guard: argv is the office program, its profile as a URL and as a
// folder, the pipe name and the number of a descriptor of the host's socket.
// It starts the office in a process group of its own and writes that group's
// number; as the reaper of the office's orphans it stops the whole group,
// removes the profile folder and the office's pipe sockets, and ends, as
// soon as the client ends (its input closes, however the client ended), the
// host's socket hangs up (however the host ended) or the office ends.
inline constexpr char kConverterGuard[] = R"py(
import ctypes, os, select, shutil, signal, stat, subprocess, sys, time
program, url, profile, pipe, host = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4], int(sys.argv[5])
try: ctypes.CDLL(None).prctl(36, 1, 0, 0, 0)  # PR_SET_CHILD_SUBREAPER
except Exception: pass
for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
    signal.signal(sig, signal.SIG_IGN)  # it ends when its client or host does
sockets = set("%s/OSL_PIPE_%d_%s" % (d, os.getuid(), pipe) for d in ("/tmp", "/var/tmp"))
def note_sockets():
    # The office's listening sockets (its pipe and its single-instance pipe),
    # which a killed office leaves behind.
    inodes = set()
    for entry in os.listdir("/proc"):
        try:
            with open("/proc/%s/stat" % entry) as f:
                stat = f.read()
            if int(stat[stat.rindex(")") + 2:].split()[2]) != office.pid:
                continue
            for fd in os.listdir("/proc/%s/fd" % entry):
                link = os.readlink("/proc/%s/fd/%s" % (entry, fd))
                if link.startswith("socket:["):
                    inodes.add(link[8:-1])
        except (OSError, ValueError, IndexError):
            pass
    try:
        with open("/proc/net/unix") as f:
            for line in f:
                fields = line.split()
                if len(fields) >= 8 and fields[6] in inodes and "/OSL_PIPE_" in fields[7]:
                    sockets.add(fields[7])
    except OSError:
        pass
def note_dead_sockets(since):
    # A socket the office made between two looks and left as it was killed
    # (its single-instance pipe, made again when the office restarts itself
    # at its first start): one of ours, made since the office started, that
    # nothing listens on any more. The bound ones are read a little after the
    # names, so that a socket another office is binding as the names are read
    # is among them.
    found = []
    prefix = "OSL_PIPE_%d_" % os.getuid()
    for d in ("/tmp", "/var/tmp"):
        try:
            names = os.listdir(d)
        except OSError:
            continue
        for name in names:
            if not name.startswith(prefix):
                continue
            path = os.path.join(d, name)
            try:
                st = os.lstat(path)
            except OSError:
                continue
            if stat.S_ISSOCK(st.st_mode) and st.st_uid == os.getuid() and st.st_mtime >= since:
                found.append(path)
    if not found:
        return
    time.sleep(0.1)
    bound = set()
    try:
        with open("/proc/net/unix") as f:
            for line in f:
                fields = line.split()
                if len(fields) >= 8:
                    bound.add(fields[7])
    except OSError:
        return
    sockets.update(p for p in found if p not in bound)
office_start = time.time() - 1
try:
    log = open(os.path.join(profile, "office.log"), "wb")
    office = subprocess.Popen([program, "--headless", "--invisible", "--nologo", "--norestore", "--nodefault",
        "--nolockcheck", "--nofirststartwizard", "-env:UserInstallation=" + url, "--accept=pipe,name=" + pipe + ";urp;"],
        stdin=subprocess.DEVNULL, stdout=log, stderr=log, start_new_session=True)
except OSError as e:
    sys.stdout.write("error " + str(e) + "\n"); sys.stdout.flush()
    shutil.rmtree(profile, ignore_errors=True)
    sys.exit(1)
sys.stdout.write("%d\n" % office.pid); sys.stdout.flush()
watch = select.poll()
watch.register(0, select.POLLIN)
watch.register(host, 0)
def reap():
    # The office's start leaves children that end at once (its key helpers),
    # given to the guard as their reaper: none is left a zombie.
    while True:
        try:
            pid, status = os.waitpid(-1, os.WNOHANG)
        except ChildProcessError:
            return
        if pid == 0:
            return
        if pid == office.pid:
            office.returncode = os.waitstatus_to_exitcode(status)
started = time.time()
while not watch.poll(200) and office.poll() is None:
    reap()
    if time.time() - started < 30 and int((time.time() - started) * 5) % 5 == 0:
        note_sockets()
note_sockets()
try: os.killpg(office.pid, signal.SIGKILL)
except OSError: pass
deadline = time.time() + 10
while time.time() < deadline:
    try:
        if os.waitpid(-1, os.WNOHANG)[0] == 0: time.sleep(0.02)
    except ChildProcessError:
        break
status = office.returncode if office.returncode is not None and office.returncode >= 0 else 0
try:
    with open(os.path.join(profile, "office.log"), "rb") as f:
        words = " ".join(l for l in f.read().decode("utf-8", "replace").splitlines() if l.strip() and "javaldx" not in l)
except OSError:
    words = ""
shutil.rmtree(profile, ignore_errors=True)
note_dead_sockets(office_start)
for path in sockets:
    try: os.unlink(path)
    except OSError: pass
try:
    sys.stdout.write("ended %d %s\n" % (status, words)); sys.stdout.flush()
except OSError:
    pass
)py";

}  // namespace qv::word
