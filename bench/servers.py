"""The servers under test: a config written for each, started on 127.0.0.1, stopped by PID."""

import os
import signal
import socket
import subprocess
import time

import procstat
from install import PAM_SERVICE, TEST_USER, password_hash

HOST = "127.0.0.1"
SYSTEM_PYTHON = "/usr/bin/python3"  # Debian's, which has the pyftpdlib package
BENCH_DIR = os.path.dirname(os.path.abspath(__file__))


class Server:
    """One FTP server process (a forking server's listener; its sessions are its children)."""

    name = ""
    user = TEST_USER
    forks = False  # True: each session is a child process of the listener
    tls = None  # a ftps.Certificate: the server also offers explicit FTP over TLS with it
    cpu_group = None  # a forking server's control group (procstat.CpuGroup)

    def __init__(self, work, share, port, pasv_start, pasv_count, password):
        self.work = work
        self.share = share
        self.port = port
        self.pasv_start = pasv_start
        self.pasv_end = pasv_start + pasv_count - 1
        self.password = password
        self.folder = os.path.join(work, "run", self.name)
        self.log_path = os.path.join(work, "logs", f"{self.name}.log")
        self.process = None

    # What each server provides.
    def command(self):
        raise NotImplementedError

    def environment(self):
        return dict(os.environ)

    def write_config(self):
        pass

    @property
    def pid(self):
        return self.process.pid

    def processes(self):
        """The processes whose CPU time and memory count as the server's."""
        return procstat.tree(self.pid) if self.forks else [self.measured_pid]

    def cpu_seconds(self):
        """CPU time the server has used so far, its sessions' included."""
        if self.cpu_group and self.cpu_group.path:
            return self.cpu_group.seconds()
        return procstat.cpu_seconds(self.processes())

    def sessions(self):
        """Session processes still alive (none for a single-process server)."""
        return procstat.descendants(self.pid) if self.forks else []

    @property
    def measured_pid(self):
        return self.pid

    def start(self, timeout=15):
        os.makedirs(self.folder, exist_ok=True)
        os.makedirs(os.path.dirname(self.log_path), exist_ok=True)
        if _port_open(self.port):
            raise RuntimeError(f"{self.name}: port {self.port} is already in use")
        self.write_config()
        log = open(self.log_path, "wb")
        if self.forks:
            self.cpu_group = procstat.CpuGroup(self.name)
        enter = self.cpu_group.enter if self.cpu_group and self.cpu_group.path else None
        self.process = subprocess.Popen(self.command(), stdout=log, stderr=subprocess.STDOUT,
                                        stdin=subprocess.DEVNULL, env=self.environment(),
                                        cwd=self.folder, start_new_session=True, preexec_fn=enter)
        log.close()
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.process.poll() is not None:
                raise RuntimeError(f"{self.name} exited with {self.process.returncode}; see {self.log_path}")
            if _greets(self.port):
                return
            time.sleep(0.05)
        raise RuntimeError(f"{self.name} did not answer on port {self.port}; see {self.log_path}")

    def stop(self):
        if self.process is not None and self.process.poll() is None:
            os.kill(self.process.pid, signal.SIGTERM)
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                os.kill(self.process.pid, signal.SIGKILL)
                self.process.wait(timeout=10)
        if self.cpu_group:
            self.cpu_group.remove()

    def url(self, path):
        return f"ftp://{HOST}:{self.port}/{path}"


def _port_open(port):
    with socket.socket() as s:
        s.settimeout(0.2)
        return s.connect_ex((HOST, port)) == 0


def _greets(port):
    try:
        with socket.create_connection((HOST, port), timeout=1) as s:
            return s.recv(4).startswith(b"220")
    except OSError:
        return False


class Brindle(Server):
    name = "brindle"
    user = "friend"  # any name logs in with the access password
    binary = None
    wrap = []

    def command(self):
        return self.wrap + [self.binary, "--folder", self.share, "--listen", HOST, "--port", str(self.port),
                "--pasv-start", str(self.pasv_start),
                "--pasv-size", str(self.pasv_end - self.pasv_start + 1),
                "--address", HOST, "--max-clients", "0", "--max-per-address", "0", "--allow-all",
                *(["--encryption", "always", "--tls-cert", self.tls.cert, "--tls-key", self.tls.key]
                  if self.tls else [])]

    def environment(self):
        # A settings folder of its own: its certificate store is not the user's.
        return dict(os.environ, BRINDLE_PASSWORD=self.password, XDG_CONFIG_HOME=os.path.join(self.folder, "config"))

    @property
    def measured_pid(self):
        """Under a wrapper (perf, valgrind) the server is the wrapper's descendant."""
        if not self.wrap:
            return self.pid
        for pid in procstat.descendants(self.pid):
            if procstat.command_name(pid).startswith(os.path.basename(self.binary)[:15]):
                return pid
        return self.pid


class BrindleBaseline(Brindle):
    """Another brindle-share build (the one before a change), with a folder and a log of its own."""
    name = "brindle-before"


class BrindleWindow(Brindle):
    """The window program, offscreen, started through the bench's small driver. Its port dialog
    puts the passive range right above the control port and takes at most 99 (+1) clients."""
    name = "brindle-window"
    driver = None

    def __init__(self, *args, **kwargs):
        super().__init__(*args, **kwargs)
        self.port = self.pasv_start - 1

    def command(self):
        return [self.driver, "--folder", self.share, "--port", str(self.port),
                "--pasv-size", str(self.pasv_end - self.pasv_start + 1), "--max-clients", "99"]

    def environment(self):
        return dict(os.environ, BRINDLE_PASSWORD=self.password, QT_QPA_PLATFORM="offscreen",
                    QTWEBENGINE_DISABLE_SANDBOX="1", XDG_CONFIG_HOME=os.path.join(self.folder, "config"))

    @property
    def measured_pid(self):
        return self.pid


class Vsftpd(Server):
    name = "vsftpd"
    forks = True
    binary = None

    def write_config(self):
        empty = os.path.join(self.folder, "empty")
        os.makedirs(empty, exist_ok=True)
        os.chmod(empty, 0o755)
        self.config = os.path.join(self.folder, "vsftpd.conf")
        options = {
            "listen": "YES", "listen_ipv6": "NO", "listen_address": HOST,
            "listen_port": self.port, "background": "NO",
            "anonymous_enable": "NO", "local_enable": "YES", "write_enable": "YES",
            "local_umask": "022", "local_root": self.share, "check_shell": "NO",
            "pam_service_name": PAM_SERVICE, "secure_chroot_dir": empty,
            "pasv_enable": "YES", "pasv_min_port": self.pasv_start, "pasv_max_port": self.pasv_end,
            "pasv_address": HOST, "max_clients": 1000, "max_per_ip": 0,
            "xferlog_enable": "NO", "dirmessage_enable": "NO", "seccomp_sandbox": "NO",
            "isolate": "NO", "isolate_network": "NO", "connect_from_port_20": "NO",
            "tcp_wrappers": "NO", "ssl_enable": "NO", "idle_session_timeout": 600,
        }
        if self.tls:
            # Explicit TLS offered, never forced; the cipher list of today's clients instead of the
            # old default; session reuse on data connections required (the default; every client
            # of the benchmark reuses).
            options.update({"ssl_enable": "YES", "rsa_cert_file": self.tls.cert,
                            "rsa_private_key_file": self.tls.key, "allow_anon_ssl": "NO",
                            "force_local_logins_ssl": "NO", "force_local_data_ssl": "NO",
                            "ssl_tlsv1": "YES", "ssl_sslv2": "NO", "ssl_sslv3": "NO",
                            "ssl_ciphers": "HIGH", "require_ssl_reuse": "YES"})
        with open(self.config, "w") as f:
            for key, value in options.items():
                f.write(f"{key}={value}\n")

    def command(self):
        return [self.binary, self.config]


class PureFtpd(Server):
    """pure-ftpd with a virtual user in its own password database (no shell, no system login)."""
    name = "pure-ftpd"
    forks = True
    binary = None

    def write_config(self):
        pw = os.path.join(os.path.dirname(os.path.dirname(self.binary)), "bin", "pure-pw")
        self.passwd = os.path.join(self.folder, "pureftpd.passwd")
        self.pdb = os.path.join(self.folder, "pureftpd.pdb")
        for path in (self.passwd, self.pdb):
            if os.path.exists(path):
                os.remove(path)
        subprocess.run([pw, "useradd", self.user, "-f", self.passwd, "-F", self.pdb, "-u", self.user,
                        "-D", self.share, "-m"], input=f"{self.password}\n{self.password}\n",
                       text=True, check=True, capture_output=True)
        # The same password hash as the system account of the other peers (see install.py).
        with open(self.passwd) as f:
            fields = f.read().strip().split(":")
        fields[1] = password_hash(self.password)
        with open(self.passwd, "w") as f:
            f.write(":".join(fields) + "\n")
        os.remove(self.pdb)
        subprocess.run([pw, "mkdb", self.pdb, "-f", self.passwd], check=True, capture_output=True)

    def command(self):
        return [self.binary, "--bind", f"{HOST},{self.port}",
                "--passiveportrange", f"{self.pasv_start}:{self.pasv_end}",
                "--forcepassiveip", HOST, "--login", f"puredb:{self.pdb}", "--noanonymous",
                "--maxclientsnumber", "1000", "--maxclientsperip", "1000", "--dontresolve",
                "--syslogfacility", "none", "--minuid", "1", "--limitrecursion", "1000000:5",
                "--maxidletime", "10", "--pidfile", os.path.join(self.folder, "pid"),
                # --tls 1: plain and TLS sessions both accepted
                *(["--tls", "1", "--certfile", f"{self.tls.cert},{self.tls.key}"] if self.tls else [])]


class Proftpd(Server):
    name = "proftpd"
    forks = True
    binary = None
    module_path = None  # the folder of mod_tls.so

    def write_config(self):
        self.config = os.path.join(self.folder, "proftpd.conf")
        text = f"""ServerType standalone
ServerName "bench"
ServerIdent off
DefaultServer on
Port {self.port}
DefaultAddress {HOST}
SocketBindTight on
UseIPv6 off
User nobody
Group nogroup
Umask 022
MaxInstances 1000
PassivePorts {self.pasv_start} {self.pasv_end}
MasqueradeAddress {HOST}
UseReverseDNS off
ScoreboardFile {self.folder}/scoreboard
PidFile {self.folder}/pid
DelayTable none
WtmpLog off
TransferLog none
SystemLog none
AuthPAM off
AuthOrder mod_auth_unix.c
RequireValidShell off
UseFtpUsers off
AllowOverwrite on
TimeoutIdle 600
"""
        if self.tls:
            # mod_tls comes from its own package, unpacked beside the server (see install.py).
            text += f"""ModulePath {self.module_path}
LoadModule mod_tls.c
TLSEngine on
TLSRequired off
TLSProtocol TLSv1.2 TLSv1.3
TLSECCertificateFile {self.tls.cert}
TLSECCertificateKeyFile {self.tls.key}
TLSVerifyClient off
TLSRenegotiate none
TLSLog {self.folder}/tls.log
"""
        with open(self.config, "w") as f:
            f.write(text)

    def command(self):
        return [self.binary, "--nodaemon", "--config", self.config]


class Pyftpdlib(Server):
    name = "pyftpdlib"

    def command(self):
        return [SYSTEM_PYTHON, os.path.join(BENCH_DIR, "pyftpdlib_server.py"),
                "--port", str(self.port), "--folder", self.share,
                "--passive", f"{self.pasv_start}-{self.pasv_end}",
                "--user", self.user, "--password", self.password,
                *(["--tls-cert", self.tls.cert, "--tls-key", self.tls.key] if self.tls else [])]


class Iperf3:
    """Loopback TCP itself: an iperf3 server, measured with the iperf3 client."""
    name = "loopback TCP (iperf3)"
    cpu_group = None

    def __init__(self, work, port):
        self.port = port
        self.log_path = os.path.join(work, "logs", "iperf3.log")
        self.process = None

    def start(self):
        if _port_open(self.port):
            raise RuntimeError(f"iperf3: port {self.port} is already in use")
        os.makedirs(os.path.dirname(self.log_path), exist_ok=True)
        log = open(self.log_path, "wb")
        self.process = subprocess.Popen(["iperf3", "--server", "--bind", HOST, "--port", str(self.port)],
                                        stdout=log, stderr=subprocess.STDOUT,
                                        stdin=subprocess.DEVNULL, start_new_session=True)
        log.close()
        deadline = time.monotonic() + 10
        while not _port_open(self.port):
            if self.process.poll() is not None or time.monotonic() > deadline:
                raise RuntimeError(f"iperf3 did not start; see {self.log_path}")
            time.sleep(0.05)

    @property
    def pid(self):
        return self.process.pid

    stop = Server.stop
