#!/bin/sh
# Usage: with_https_server.sh FOLDER COMMAND...
# Runs COMMAND with an HTTPS server on 127.0.0.1 (openssl s_server with a self-signed
# certificate for 127.0.0.1, made in FOLDER) whose port it finds in FEEDPROBE_TEST_HTTPS_PORT
# and whose certificate file in FEEDPROBE_TEST_HTTPS_AUTHORITY.
# The server answers GET /doc with 200 "over tls" and GET /to-plain with a redirect to plain
# HTTP. A second one at FEEDPROBE_TEST_HTTPS_CLIENT_AUTH_PORT serves the same but demands a
# client certificate. Both are stopped when COMMAND ends. For clients that cannot start a TLS
# server themselves.
set -eu
folder=$1
shift
rm -rf "$folder"
mkdir -p "$folder"
# The address is also a DNS name of the certificate: Wine's name check reads only DNS names.
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 \
  -addext subjectAltName=IP:127.0.0.1,DNS:127.0.0.1 -keyout "$folder/key.pem" -out "$folder/cert.pem" \
  2>/dev/null
# s_server -HTTP sends each file as a complete response.
printf 'HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 9\r\n\r\nover tls\n' >"$folder/doc"
printf 'HTTP/1.0 302 Found\r\nLocation: http://ann:S3cret@127.0.0.1:1/doc?_password=S3cret\r\nContent-Length: 0\r\n\r\n' \
  >"$folder/to-plain"

servers=""
trap 'kill $servers 2>/dev/null; wait $servers 2>/dev/null || true' EXIT

# Starts an s_server (a name, then extra options); its port goes to the variable "port".
start_server() {
  log="$folder/$1.log"
  shift
  : >"$log"
  (cd "$folder" && exec openssl s_server -HTTP -accept 127.0.0.1:0 -cert cert.pem -key key.pem "$@") \
    >"$log" 2>&1 &
  servers="$servers $!"
  port=""
  for _ in $(seq 100); do
    port=$(sed -n 's/^ACCEPT .*:\([0-9]*\)$/\1/p' "$log")
    [ -n "$port" ] && return 0
    sleep 0.1
  done
  echo "with_https_server.sh: the HTTPS server did not start" >&2
  cat "$log" >&2
  exit 1
}

start_server plain
plain_port=$port
# A second server demands a client certificate signed by its own.
start_server client-auth -Verify 1 -CAfile cert.pem
client_auth_port=$port

set +e
FEEDPROBE_TEST_HTTPS_PORT=$plain_port FEEDPROBE_TEST_HTTPS_CLIENT_AUTH_PORT=$client_auth_port \
  FEEDPROBE_TEST_HTTPS_AUTHORITY=$folder/cert.pem "$@"
