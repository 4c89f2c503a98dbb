#!/bin/sh
# Writes a throw-away test CA and a server certificate for 127.0.0.1 and localhost into $1.
set -eu
out=$1
mkdir -p "$out"
cd "$out"
openssl req -x509 -newkey rsa:2048 -nodes -sha256 -days 3650 -subj "/CN=Tallowmere Test CA" \
    -keyout ca.key -out ca.pem -addext "basicConstraints=critical,CA:TRUE" \
    -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
openssl req -newkey rsa:2048 -nodes -sha256 -subj "/CN=localhost" \
    -keyout server.key -out server.csr 2>/dev/null
printf 'subjectAltName=DNS:localhost,IP:127.0.0.1,IP:10.201.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' > server.ext
openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -sha256 -days 3650 \
    -extfile server.ext -out server.pem 2>/dev/null
rm -f server.csr server.ext ca.srl

# Certificates no test CA vouches for: two self-signed ones for 127.0.0.1, and one whose
# name matches nothing (self-signed and a host name mismatch: two errors at once).
for name in untrusted other; do
    openssl req -x509 -newkey rsa:2048 -nodes -sha256 -days 3650 -subj "/CN=localhost" \
        -addext "subjectAltName=DNS:localhost,IP:127.0.0.1" \
        -keyout "$name.key" -out "$name.pem" 2>/dev/null
done
openssl req -x509 -newkey rsa:2048 -nodes -sha256 -days 3650 -subj "/CN=elsewhere.invalid" \
    -addext "subjectAltName=DNS:elsewhere.invalid" \
    -keyout mismatch.key -out mismatch.pem 2>/dev/null
