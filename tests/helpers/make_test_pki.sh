#!/bin/bash
# Makes the tests' e.firmas and TLS material with the openssl CLI into OUTDIR (once; the
# caller serialises runs). e.firmas: a company and a person with SAT-style subjects, expired
# and not-yet-valid certificates, a BMPString name, keys in every scheme the core reads.
# TLS: a test CA with a server certificate for 127.0.0.1, and a self-signed one nobody trusts.
set -euo pipefail
OUT=$1
mkdir -p "$OUT"
cd "$OUT"
# TLS for the fake SAT and the update server: a server certificate for 127.0.0.1 and localhost
# under a test CA, and a self-signed one that no client trusts. "make_test_pki.sh OUTDIR tls"
# makes only these (the browser tests' loopback servers).
make_tls() {
  openssl req -x509 -newkey rsa:2048 -nodes -keyout tls-ca.key.pem -out tls-ca.pem -days 36500 -subj "/CN=Dorvex Test TLS CA" 2>/dev/null
  openssl req -new -newkey rsa:2048 -nodes -keyout tls-server.key.pem -out tls-server.csr -subj "/CN=127.0.0.1" 2>/dev/null
  printf 'subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' > tls-server.ext
  openssl x509 -req -in tls-server.csr -CA tls-ca.pem -CAkey tls-ca.key.pem -CAcreateserial -days 36500 \
    -extfile tls-server.ext -out tls-server.pem 2>/dev/null
  openssl req -x509 -newkey rsa:2048 -nodes -keyout tls-untrusted.key.pem -out tls-untrusted.pem -days 36500 \
    -subj "/CN=127.0.0.1" -addext "subjectAltName=IP:127.0.0.1" 2>/dev/null
}
if [ "${2:-}" = tls ]; then make_tls; rm -f ./*.csr; touch done; exit 0; fi

PW='12345678a'
UTF8PW='contraseñaÑ😀'

# Issuer in the SAT's style: a multi-valued first RDN (CN+O), "&", e-mail, street, postal code.
openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key.pem -out ca.pem -days 36500 -sha256 -utf8 \
  -subj "/CN=AC DE PRUEBAS & CO+O=Servicio de Pruebas/OU=Administracion de Pruebas/emailAddress=ac@pruebas.test/street=Av. Prueba 1/postalCode=06300/x500UniqueIdentifier=SAT970701NN3/unstructuredName=responsable: pruebas/C=MX" 2>/dev/null
mkdir -p db && : > db/index.txt
cat > ca.conf <<'CONF'
[ca]
default_ca = t
[t]
dir = ./db
database = $dir/index.txt
serial = $dir/serial
new_certs_dir = $dir
certificate = ca.pem
private_key = ca.key.pem
default_md = sha256
policy = p
unique_subject = no
email_in_dn = no
[p]
CONF
issue() { # name subject notBefore notAfter serial-hex
  openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "$1.pem" 2>/dev/null
  echo "$5" > db/serial
  openssl req -new -key "$1.pem" -utf8 -subj "$2" -out "$1.csr"
  openssl ca -batch -config ca.conf -preserveDN -utf8 -startdate "$3" -enddate "$4" -in "$1.csr" -out "$1.crt.pem" 2>/dev/null
  openssl x509 -in "$1.crt.pem" -outform DER -out "$1.cer"
}
issue moral   "/CN=EMPRESA DE PRUEBA SA DE CV/name=EMPRESA DE PRUEBA SA DE CV/O=EMPRESA DE PRUEBA SA DE CV/x500UniqueIdentifier=EKU9003173C9 \/ VADA800927DJ3/serialNumber= \/ VADA800927HSRSRL05/OU=Sucursal 1" 20240101000000Z 20990101000000Z 3330303031303030303030353030303030343035
issue moral11 "/CN=EMPRESA ONCE SA/O=EMPRESA ONCE SA/x500UniqueIdentifier=EKU9003173C9 \/ ABCD0101011" 20240101000000Z 20990101000000Z 01
issue moral12 "/CN=EMPRESA DOCE SA/O=EMPRESA DOCE SA/x500UniqueIdentifier=EKU9003173C9 \/ ABC010101AB1" 20240101000000Z 20990101000000Z 04
issue fisica  "/CN=JUAN PEREZ LOPEZ/name=JUAN PEREZ LOPEZ/x500UniqueIdentifier=PELJ800101AB1 \/ PELJ800101HDFRPN09/serialNumber=PELJ800101HDFRPN09" 20240101000000Z 20990101000000Z 00FF
issue fisica_cn "/CN=PELJ800101AB1 \/ JUAN PEREZ LOPEZ" 20240101000000Z 20990101000000Z 0100
issue vencida "/CN=VENCIDA/x500UniqueIdentifier=PELJ800101AB1" 20200101000000Z 20240101000000Z 02
issue futura  "/CN=FUTURA/x500UniqueIdentifier=PELJ800101AB1" 20900101000000Z 20990101000000Z 03
# BMPString commonName: string_mask=default makes OpenSSL pick BMPString for a non-Latin-1 character.
printf '[req]\ndistinguished_name=dn\nprompt=no\nstring_mask=default\nutf8=yes\n[dn]\nCN=\xce\xa9mega Prueba\n' > bmp.cnf
openssl req -x509 -new -key fisica.pem -config bmp.cnf -days 36500 -outform DER -out bmp_cn.cer

# Keys (DER). PBES2 with des-ede3-cbc is the form the SAT issues.
k8() { openssl pkcs8 -topk8 -outform DER "$@"; }
k8 -v2 des3 -v2prf hmacWithSHA1 -iter 2048 -passout "pass:$PW" -in moral.pem -out moral_pbes2_3des.key
k8 -v2 aes-128-cbc -v2prf hmacWithSHA256 -passout "pass:$PW" -in moral.pem -out moral_pbes2_aes128.key
k8 -v2 aes-256-cbc -v2prf hmacWithSHA512 -passout "pass:$PW" -in moral.pem -out moral_pbes2_aes256.key
k8 -v2 aes-192-cbc -v2prf hmacWithSHA384 -passout "pass:$PW" -in moral.pem -out moral_pbes2_aes192.key
k8 -v2 des3 -v2prf hmacWithSHA224 -passout "pass:$PW" -in moral.pem -out moral_pbes2_3des_sha224.key
k8 -scrypt -passout "pass:$PW" -in moral.pem -out moral_pbes2_scrypt.key
k8 -v1 PBE-SHA1-3DES -iter 2048 -passout "pass:$PW" -in moral.pem -out moral_p12pbe.key
k8 -nocrypt -in moral.pem -out moral_plain_pkcs8.key
openssl rsa -in moral.pem -traditional -outform DER -out moral_plain_pkcs1.key 2>/dev/null
k8 -v2 des3 -passout "pass:$UTF8PW" -in moral.pem -out moral_pbes2_utf8.key
k8 -v1 PBE-SHA1-3DES -passout "pass:$UTF8PW" -in moral.pem -out moral_p12pbe_utf8.key
k8 -v2 des3 -passout 'pass:' -in moral.pem -out moral_pbes2_empty.key
k8 -v1 PBE-SHA1-3DES -passout 'pass:' -in moral.pem -out moral_p12pbe_empty.key
# RC4 needs the legacy provider only to make the file; the core never reads it.
k8 -v1 PBE-SHA1-RC4-128 -provider legacy -provider default -passout "pass:$PW" -in moral.pem -out moral_rc4.key
for n in moral11 moral12 fisica fisica_cn vencida futura; do
  k8 -v2 des3 -passout "pass:$PW" -in "$n.pem" -out "${n}_pbes2_3des.key"
done
cp fisica_pbes2_3des.key bmp_cn_pbes2_3des.key
# A key file cut short.
head -c 700 moral_pbes2_3des.key > moral_truncated.key

make_tls

rm -f ./*.csr
touch done
