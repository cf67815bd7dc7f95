# Loopback servers for the network-share tests, started before ctest and stopped after it.
# Sourced by run-tests-in-session.sh. Each server gets a free port and a private folder under
# $QM_SERVERS_DIR; the tests read where they are from the QM_* variables exported here.
# shellcheck shell=bash

QM_SHARE_USER=${QM_SHARE_USER:-qmshare}
# A throwaway account's password (no login shell; the servers listen on loopback only).
QM_SHARE_PASSWORD=${QM_SHARE_PASSWORD:-'Qm-pa55/w%rd#1'}
QM_SERVER_PIDS=()
QM_SERVERS_SCRIPTS=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

qm_srv_log() { printf '[quillmere] servers: %s\n' "$*"; }

# The first port from $1 on that nothing listens on (at most 200 tries).
qm_free_port() {
    local port=$1
    for _ in $(seq 1 200); do
        if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
            echo "$port"
            return 0
        fi
        port=$((port + 1))
    done
    return 1
}

# Waits until something listens on 127.0.0.1:$1 (at most $2 tenths of a second).
qm_wait_port() {
    local port=$1 tries=${2:-100}
    for _ in $(seq 1 "$tries"); do
        (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && return 0
        sleep 0.1
    done
    return 1
}

# The throwaway Unix account the SMB and SSH servers log in (created once, no login shell).
qm_share_account() {
    if ! id "$QM_SHARE_USER" >/dev/null 2>&1; then
        useradd --system --no-create-home --shell /usr/sbin/nologin "$QM_SHARE_USER" || return 1
    fi
    # Always the same password: test runs side by side may set it at the same time.
    printf '%s:%s\n' "$QM_SHARE_USER" "$QM_SHARE_PASSWORD" | chpasswd 2>/dev/null || true
}

qm_start_smbd() {
    command -v smbd >/dev/null || { qm_srv_log "smbd missing"; return 1; }
    local dir="$QM_SERVERS_DIR/smb" port
    port=$(qm_free_port 4450) || return 1
    mkdir -p "$dir"/{private,lock,state,cache,pid,ncalrpc,bind-dns,public,movies}
    chmod 0755 "$dir" "$dir/public" "$dir/movies"
    cat >"$dir/smb.conf" <<CONF
[global]
    workgroup = QMTEST
    server role = standalone server
    smb ports = $port
    interfaces = lo
    bind interfaces only = yes
    disable netbios = yes
    map to guest = Bad User
    guest account = nobody
    private dir = $dir/private
    lock directory = $dir/lock
    state directory = $dir/state
    cache directory = $dir/cache
    pid directory = $dir/pid
    ncalrpc dir = $dir/ncalrpc
    binddns dir = $dir/bind-dns
    passdb backend = tdbsam:$dir/private/passdb.tdb
    log file = $dir/log.smbd
    log level = 1
    load printers = no
    printcap name = /dev/null
    disable spoolss = yes
    server min protocol = SMB2_10
    unix extensions = no
    follow symlinks = yes

[Public]
    path = $dir/public
    guest ok = yes
    read only = yes

[Movies]
    path = $dir/movies
    valid users = $QM_SHARE_USER
    read only = yes
CONF
    printf '%s\n%s\n' "$QM_SHARE_PASSWORD" "$QM_SHARE_PASSWORD" \
        | smbpasswd -c "$dir/smb.conf" -a -s "$QM_SHARE_USER" >/dev/null 2>&1 || return 1
    # A session of its own: on exit smbd signals its whole process group, which must not be ours.
    setsid smbd --foreground --no-process-group -s "$dir/smb.conf" </dev/null >"$dir/stdout.log" 2>&1 &
    local pid=$!
    QM_SERVER_PIDS+=("$pid")
    if ! qm_wait_port "$port" 150; then
        qm_srv_log "smbd did not listen on $port:"; tail -5 "$dir/stdout.log" "$dir/log.smbd" 2>/dev/null
        return 1
    fi
    export QM_SMB_PORT=$port QM_SMB_CONF="$dir/smb.conf" QM_SMB_PUBLIC="$dir/public" QM_SMB_MOVIES="$dir/movies"
    qm_srv_log "smbd on 127.0.0.1:$port"
}

# Debian's python3: pyftpdlib is installed for it (another python3 may come first on PATH).
QM_SYSTEM_PYTHON=/usr/bin/python3

# pyftpdlib (MLSD, a password user, anonymous read-only, a refused folder) and vsftpd (no MLSD).
qm_start_ftp() {
    local dir="$QM_SERVERS_DIR/ftp" port passive
    [ -x "$QM_SYSTEM_PYTHON" ] && "$QM_SYSTEM_PYTHON" -c 'import pyftpdlib' 2>/dev/null \
        || { qm_srv_log "pyftpdlib missing"; return 1; }
    port=$(qm_free_port 2121) || return 1
    passive=$(qm_free_port $((30000 + (port % 100) * 50))) || return 1
    mkdir -p "$dir"/root/{public,refused}
    chmod 0755 "$dir" "$dir/root" "$dir/root/public"
    setsid "$QM_SYSTEM_PYTHON" "$QM_SERVERS_SCRIPTS/test-ftp-server.py" "$dir/root" "$port" "$passive" "$dir/ftp.log" \
        </dev/null >"$dir/stdout.log" 2>&1 &
    QM_SERVER_PIDS+=("$!")
    if ! qm_wait_port "$port" 100; then
        qm_srv_log "pyftpdlib did not listen on $port:"; tail -5 "$dir/stdout.log"
        return 1
    fi
    export QM_FTP_PORT=$port QM_FTP_ROOT="$dir/root" QM_FTP_LOG="$dir/ftp.log"
    qm_srv_log "pyftpdlib on 127.0.0.1:$port"
}

qm_start_vsftpd() {
    command -v vsftpd >/dev/null || { qm_srv_log "vsftpd missing"; return 1; }
    local dir="$QM_SERVERS_DIR/vsftpd" port passive
    port=$(qm_free_port 2122) || return 1
    passive=$(qm_free_port $((31000 + (port % 100) * 50))) || return 1
    mkdir -p "$dir"/{anon,empty}
    chmod 0555 "$dir/anon"
    cat >"$dir/vsftpd.conf" <<CONF
listen=YES
listen_address=127.0.0.1
listen_port=$port
background=NO
anonymous_enable=YES
anon_root=$dir/anon
no_anon_password=YES
local_enable=NO
write_enable=NO
seccomp_sandbox=NO
secure_chroot_dir=$dir/empty
pasv_min_port=$passive
pasv_max_port=$((passive + 20))
xferlog_enable=NO
vsftpd_log_file=$dir/vsftpd.log
CONF
    setsid vsftpd "$dir/vsftpd.conf" </dev/null >"$dir/stdout.log" 2>&1 &
    QM_SERVER_PIDS+=("$!")
    if ! qm_wait_port "$port" 100; then
        qm_srv_log "vsftpd did not listen on $port:"; tail -5 "$dir/stdout.log"
        return 1
    fi
    export QM_VSFTPD_PORT=$port QM_VSFTPD_ROOT="$dir/anon"
    qm_srv_log "vsftpd on 127.0.0.1:$port"
}

# sshd with host keys made per run: internal-sftp for the share account on one port, and on a
# second port the same account locked into a folder it cannot list (Match LocalPort).
qm_start_sshd() {
    [ -x /usr/sbin/sshd ] || { qm_srv_log "sshd missing"; return 1; }
    local dir="$QM_SERVERS_DIR/ssh" port chroot_port
    port=$(qm_free_port 2222) || return 1
    chroot_port=$(qm_free_port $((port + 1))) || return 1
    mkdir -p "$dir/files" /run/sshd
    chmod 0755 "$dir" "$dir/files"
    # Owned by root and not readable by the account: its "/" cannot be listed. sshd wants every
    # folder up to it owned by root and writable by no one else, which /tmp is not.
    QM_SSH_CHROOT=$(mktemp -d /run/quillmere-chroot.XXXXXX) || return 1
    mkdir -p "$QM_SSH_CHROOT/inside"
    chmod 0711 "$QM_SSH_CHROOT"
    ssh-keygen -q -t ed25519 -N '' -f "$dir/host_ed25519" >/dev/null || return 1
    cat >"$dir/sshd_config" <<CONF
Port $port
Port $chroot_port
ListenAddress 127.0.0.1
HostKey $dir/host_ed25519
PidFile none
UsePAM no
PasswordAuthentication yes
KbdInteractiveAuthentication no
PubkeyAuthentication no
PermitRootLogin no
AllowUsers $QM_SHARE_USER
AllowTcpForwarding no
X11Forwarding no
PrintMotd no
LogLevel DEBUG1
Subsystem sftp internal-sftp -l INFO
ForceCommand internal-sftp -l INFO
Match LocalPort $chroot_port
    ChrootDirectory $QM_SSH_CHROOT
CONF
    setsid /usr/sbin/sshd -D -e -f "$dir/sshd_config" </dev/null >"$dir/sshd.log" 2>&1 &
    QM_SERVER_PIDS+=("$!")
    if ! qm_wait_port "$port" 100; then
        qm_srv_log "sshd did not listen on $port:"; tail -5 "$dir/sshd.log"
        return 1
    fi
    export QM_SSH_PORT=$port QM_SSH_CHROOT_PORT=$chroot_port QM_SSH_FILES="$dir/files" \
        QM_SSH_LOG="$dir/sshd.log" QM_SSH_CONFIG="$dir/sshd_config"
    qm_srv_log "sshd on 127.0.0.1:$port (locked in a folder: $chroot_port)"
}

# A loopback address 127.0.0.N (N from $1) where nothing listens on port $2.
qm_free_address() {
    local n=$1 port=$2
    for _ in $(seq 1 100); do
        if ! (exec 3<>"/dev/tcp/127.0.0.$n/$port") 2>/dev/null; then
            echo "127.0.0.$n"
            return 0
        fi
        n=$((n + 1))
    done
    return 1
}

# A CA, a server certificate it signs for $2 (an IP address), and a self-signed one no one trusts.
qm_make_certificates() {
    local dir=$1 ip=$2
    openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Quillmere Test CA" \
        -keyout "$dir/ca.key" -out "$dir/ca.pem" >/dev/null 2>&1 || return 1
    openssl req -newkey rsa:2048 -nodes -subj "/CN=$ip" -keyout "$dir/server.key" -out "$dir/server.csr" >/dev/null 2>&1 || return 1
    printf 'subjectAltName=IP:%s\n' "$ip" >"$dir/san.ext"
    openssl x509 -req -in "$dir/server.csr" -CA "$dir/ca.pem" -CAkey "$dir/ca.key" -CAcreateserial -days 2 \
        -extfile "$dir/san.ext" -out "$dir/server.pem" >/dev/null 2>&1 || return 1
    openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=$ip" -addext "subjectAltName=IP:$ip" \
        -keyout "$dir/untrusted.key" -out "$dir/untrusted.pem" >/dev/null 2>&1 || return 1
}

# apache2 with mod_dav: /dav (WebDAV, Basic login of the share account) on 127.0.0.1, also over
# TLS on port 443 of another loopback address (a certificate of the test CA) and of a third one
# (a certificate no one trusts); /index (HTML folder pages, no WebDAV) and /locked (pages behind
# a password). nginx serves the same HTML folder pages from its autoindex.
qm_start_webdav() {
    command -v apache2 >/dev/null || { qm_srv_log "apache2 missing"; return 1; }
    local dir="$QM_SERVERS_DIR/webdav" port tls_ip untrusted_ip nginx_port mods=/usr/lib/apache2/modules
    port=$(qm_free_port 8080) || return 1
    tls_ip=$(qm_free_address 2 443) || return 1
    untrusted_ip=$(qm_free_address $((${tls_ip##*.} + 1)) 443) || return 1
    mkdir -p "$dir"/{www/dav,www/index,www/locked,run,lock}
    chmod 0755 "$dir" "$dir/www" "$dir/www/dav" "$dir/www/index" "$dir/www/locked"
    chown www-data:www-data "$dir/lock"
    qm_make_certificates "$dir" "$tls_ip" || { qm_srv_log "openssl failed"; return 1; }
    printf '%s\n' "$QM_SHARE_PASSWORD" | htpasswd -c -i -B "$dir/htpasswd" "$QM_SHARE_USER" >/dev/null 2>&1 || return 1
    chmod 0644 "$dir/htpasswd"
    cat >"$dir/apache2.conf" <<CONF
ServerRoot $dir
ServerName 127.0.0.1
PidFile $dir/run/apache2.pid
DefaultRuntimeDir $dir/run
Mutex file:$dir/run default
ErrorLog $dir/error.log
LogFormat "%h %u \"%r\" %>s %b" plain
CustomLog $dir/access.log plain
User www-data
Group www-data
LoadModule mpm_event_module $mods/mod_mpm_event.so
LoadModule authz_core_module $mods/mod_authz_core.so
LoadModule authz_user_module $mods/mod_authz_user.so
LoadModule authn_core_module $mods/mod_authn_core.so
LoadModule authn_file_module $mods/mod_authn_file.so
LoadModule auth_basic_module $mods/mod_auth_basic.so
LoadModule alias_module $mods/mod_alias.so
LoadModule autoindex_module $mods/mod_autoindex.so
LoadModule dir_module $mods/mod_dir.so
LoadModule mime_module $mods/mod_mime.so
LoadModule dav_module $mods/mod_dav.so
LoadModule dav_fs_module $mods/mod_dav_fs.so
LoadModule socache_shmcb_module $mods/mod_socache_shmcb.so
LoadModule ssl_module $mods/mod_ssl.so
TypesConfig /etc/mime.types
DAVLockDB $dir/lock/DAVLock
SSLSessionCache none
Listen 127.0.0.1:$port
Listen $tls_ip:443
Listen $untrusted_ip:443
DocumentRoot $dir/www
<Directory $dir/www>
    Options +Indexes
    Require all granted
</Directory>
<Location /dav>
    Dav On
    AuthType Basic
    AuthName "Quillmere test"
    AuthUserFile $dir/htpasswd
    Require valid-user
</Location>
<Location /locked>
    AuthType Basic
    AuthName "Quillmere test"
    AuthUserFile $dir/htpasswd
    Require valid-user
</Location>
<VirtualHost $tls_ip:443>
    SSLEngine on
    SSLCertificateFile $dir/server.pem
    SSLCertificateKeyFile $dir/server.key
</VirtualHost>
<VirtualHost $untrusted_ip:443>
    SSLEngine on
    SSLCertificateFile $dir/untrusted.pem
    SSLCertificateKeyFile $dir/untrusted.key
</VirtualHost>
CONF
    setsid apache2 -f "$dir/apache2.conf" -DFOREGROUND </dev/null >"$dir/stdout.log" 2>&1 &
    QM_SERVER_PIDS+=("$!")
    if ! qm_wait_port "$port" 100; then
        qm_srv_log "apache2 did not listen on $port:"; tail -5 "$dir/stdout.log" "$dir/error.log" 2>/dev/null
        return 1
    fi
    export QM_DAV_PORT=$port QM_DAV_ROOT="$dir/www" QM_DAV_TLS_HOST=$tls_ip QM_DAV_UNTRUSTED_HOST=$untrusted_ip \
        QM_DAV_CA="$dir/ca.pem" QM_DAV_ACCESS_LOG="$dir/access.log"
    qm_srv_log "apache2 on 127.0.0.1:$port, TLS on $tls_ip:443 (untrusted: $untrusted_ip:443)"

    if command -v nginx >/dev/null; then
        nginx_port=$(qm_free_port $((port + 100))) || return 1
        mkdir -p "$dir/nginx"
        cat >"$dir/nginx/nginx.conf" <<CONF
daemon off;
pid $dir/nginx/nginx.pid;
error_log $dir/nginx/error.log;
events { worker_connections 64; }
http {
    access_log off;
    client_body_temp_path $dir/nginx/body;
    proxy_temp_path $dir/nginx/proxy;
    fastcgi_temp_path $dir/nginx/fastcgi;
    uwsgi_temp_path $dir/nginx/uwsgi;
    scgi_temp_path $dir/nginx/scgi;
    server {
        listen 127.0.0.1:$nginx_port;
        root $dir/www;
        autoindex on;
    }
}
CONF
        setsid nginx -c "$dir/nginx/nginx.conf" </dev/null >"$dir/nginx/stdout.log" 2>&1 &
        QM_SERVER_PIDS+=("$!")
        if qm_wait_port "$nginx_port" 100; then
            export QM_NGINX_PORT=$nginx_port
            qm_srv_log "nginx on 127.0.0.1:$nginx_port"
        else
            qm_srv_log "nginx did not listen on $nginx_port"; tail -5 "$dir/nginx/stdout.log" "$dir/nginx/error.log" 2>/dev/null
        fi
    fi
}

# The hostile servers of scripts/test-hostile-server.py (FTP and HTTP: endless, huge, slow and
# nested replies, manifests and redirects naming another address) and, on a second sshd, the hostile SFTP server of test-hostile-sftp.py as the
# forced command of an account of its own (sshd runs a forced command through the account's
# shell, which the share account has none of).
QM_HOSTILE_USER=${QM_HOSTILE_USER:-qmhostile}
qm_start_hostile() {
    local dir="$QM_SERVERS_DIR/hostile" ftp_port http_port other_port
    mkdir -p "$dir"
    chmod 0755 "$dir"
    ftp_port=$(qm_free_port 2130) || return 1
    http_port=$(qm_free_port 8190) || return 1
    other_port=$(qm_free_port $((http_port + 1))) || return 1
    : >"$dir/requests.log"
    setsid "$QM_SYSTEM_PYTHON" "$QM_SERVERS_SCRIPTS/test-hostile-server.py" "$ftp_port" "$http_port" "$dir/requests.log" "$other_port" \
        </dev/null >"$dir/stdout.log" 2>&1 &
    QM_SERVER_PIDS+=("$!")
    if ! qm_wait_port "$ftp_port" 100 || ! qm_wait_port "$http_port" 100 || ! qm_wait_port "$other_port" 100; then
        qm_srv_log "hostile servers did not listen on $ftp_port/$http_port/$other_port:"; tail -5 "$dir/stdout.log"
        return 1
    fi
    # The other port stands for another address: the manifests and redirects there name it.
    export QM_HOSTILE_FTP_PORT=$ftp_port QM_HOSTILE_HTTP_PORT=$http_port QM_HOSTILE_OTHER_PORT=$other_port \
        QM_HOSTILE_LOG="$dir/requests.log"
    qm_srv_log "hostile FTP on 127.0.0.1:$ftp_port, HTTP on 127.0.0.1:$http_port (another address: $other_port)"
}

qm_start_hostile_sftp() {
    [ -x /usr/sbin/sshd ] || { qm_srv_log "sshd missing"; return 1; }
    local dir="$QM_SERVERS_DIR/hostile-ssh" port
    if ! id "$QM_HOSTILE_USER" >/dev/null 2>&1; then
        useradd --system --no-create-home --shell /bin/sh "$QM_HOSTILE_USER" || return 1
    fi
    printf '%s:%s\n' "$QM_HOSTILE_USER" "$QM_SHARE_PASSWORD" | chpasswd 2>/dev/null || true
    port=$(qm_free_port 2240) || return 1
    mkdir -p "$dir" /run/sshd
    chmod 0755 "$dir"
    # A copy the account can read wherever the sources lie.
    cp "$QM_SERVERS_SCRIPTS/test-hostile-sftp.py" "$dir/hostile-sftp.py"
    chmod 0644 "$dir/hostile-sftp.py"
    ssh-keygen -q -t ed25519 -N '' -f "$dir/host_ed25519" >/dev/null || return 1
    cat >"$dir/sshd_config" <<CONF
Port $port
ListenAddress 127.0.0.1
HostKey $dir/host_ed25519
PidFile none
UsePAM no
PasswordAuthentication yes
KbdInteractiveAuthentication no
PubkeyAuthentication no
PermitRootLogin no
AllowUsers $QM_HOSTILE_USER
AllowTcpForwarding no
X11Forwarding no
PermitTTY no
PrintMotd no
Subsystem sftp /bin/false
ForceCommand $QM_SYSTEM_PYTHON $dir/hostile-sftp.py
CONF
    setsid /usr/sbin/sshd -D -e -f "$dir/sshd_config" </dev/null >"$dir/sshd.log" 2>&1 &
    QM_SERVER_PIDS+=("$!")
    if ! qm_wait_port "$port" 100; then
        qm_srv_log "hostile sshd did not listen on $port:"; tail -5 "$dir/sshd.log"
        return 1
    fi
    export QM_HOSTILE_SFTP_PORT=$port QM_HOSTILE_SFTP_USER=$QM_HOSTILE_USER
    qm_srv_log "hostile SFTP on 127.0.0.1:$port"
}

qm_servers_start() {
    QM_SERVERS_DIR=$(mktemp -d "${TMPDIR:-/tmp}/quillmere-servers.XXXXXX")
    chmod 0755 "$QM_SERVERS_DIR"
    export QM_SERVERS_DIR QM_SHARE_USER QM_SHARE_PASSWORD
    if [ "$(id -u)" -ne 0 ]; then
        qm_srv_log "not root: no share servers (their tests fail)"
        return 0
    fi
    qm_share_account || qm_srv_log "could not make the account $QM_SHARE_USER"
    qm_start_smbd || qm_srv_log "smbd FAILED to start (its tests fail)"
    qm_start_ftp || qm_srv_log "pyftpdlib FAILED to start (its tests fail)"
    qm_start_vsftpd || qm_srv_log "vsftpd FAILED to start (its tests fail)"
    qm_start_sshd || qm_srv_log "sshd FAILED to start (its tests fail)"
    qm_start_webdav || qm_srv_log "apache2 FAILED to start (its tests fail)"
    qm_start_hostile || qm_srv_log "hostile servers FAILED to start (their tests fail)"
    qm_start_hostile_sftp || qm_srv_log "hostile sshd FAILED to start (its tests fail)"
}

qm_servers_stop() {
    local pid
    for pid in "${QM_SERVER_PIDS[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    for pid in "${QM_SERVER_PIDS[@]}"; do
        for _ in $(seq 1 30); do
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.1
        done
        kill -9 "$pid" 2>/dev/null || true
    done
    QM_SERVER_PIDS=()
    [ -n "${QM_SERVERS_DIR:-}" ] && rm -rf "$QM_SERVERS_DIR"
    [ -n "${QM_SSH_CHROOT:-}" ] && rm -rf "$QM_SSH_CHROOT"
    return 0
}
