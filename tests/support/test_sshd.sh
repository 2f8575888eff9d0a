# OpenSSH's sshd for the shell tests: on a free port of 127.0.0.1 with a host key of its
# own. Source it, then:
#   test_sshd_start FOLDER [sshd_config lines...]
# makes FOLDER/host_key and, without further lines, a user key FOLDER/user_key (with the
# passphrase in $TEST_SSHD_KEY_PASSPHRASE, empty unless set) that may log in as root.
# Given lines replace that log-in part of the configuration. Sets test_sshd_pid, port and
# fingerprint (SHA256:...); test_sshd_stop ends the server. Needs root; the caller skips
# before when it is not.
test_sshd_pid=""

test_sshd_start() {
  local folder=$1
  shift
  ssh-keygen -q -t ed25519 -N "" -f "$folder/host_key" || return 1
  if [ $# -eq 0 ]; then
    ssh-keygen -q -t ed25519 -N "${TEST_SSHD_KEY_PASSPHRASE:-}" -f "$folder/user_key" || return 1
    cp "$folder/user_key.pub" "$folder/authorized_keys"
    set -- "AuthorizedKeysFile $folder/authorized_keys" "StrictModes no" "PermitRootLogin yes" \
      "PasswordAuthentication no" "UsePAM no"
  fi
  port=$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  mkdir -p /run/sshd
  {
    printf '%s\n' "Port $port" "ListenAddress 127.0.0.1" "HostKey $folder/host_key" \
      "PidFile $folder/sshd.pid" "$@" "Subsystem sftp internal-sftp"
  } >"$folder/sshd_config"
  /usr/sbin/sshd -D -e -f "$folder/sshd_config" 2>"$folder/sshd.log" &
  test_sshd_pid=$!
  for _ in $(seq 100); do [ -e "$folder/sshd.pid" ] && break; sleep 0.1; done
  if [ ! -e "$folder/sshd.pid" ]; then
    echo "sshd did not start: $(cat "$folder/sshd.log")" >&2
    return 1
  fi
  fingerprint=$(ssh-keygen -l -E sha256 -f "$folder/host_key.pub" | cut -d' ' -f2)
}

test_sshd_stop() {
  [ -n "$test_sshd_pid" ] && kill "$test_sshd_pid" 2>/dev/null && wait "$test_sshd_pid" 2>/dev/null
  test_sshd_pid=""
}
