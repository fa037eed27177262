#!/usr/bin/env bash
# The release, end to end, with no network: the zip from two copies of the
# sources, signing through a SoftHSM2 token (PKCS#11) and a PKCS#12 file,
# each with a throwaway CA and timestamp authority, the ways signing fails,
# and Windows' own check (WinVerifyTrust, under Wine) of what was signed.
#
#   release_test.sh SIGNATURE_TEST_EXE WINDOW_TEST_EXE
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
signature_test=$1
window_test=$2
wine_env=("$src/scripts/wine-test-env" "$src/build/wine")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
trap 'echo "release test: stopped at line $LINENO: $BASH_COMMAND" >&2' ERR
export SOURCE_DATE_EPOCH=1234567890
unset "${!SIGN_@}"  # the developer's own signing set-up plays no part

passed=0
failed=0
check() {  # check WHAT COMMAND...: one line for each, the run goes on
  local what=$1
  shift
  if "$@"; then
    passed=$((passed + 1))
    echo "ok: $what"
  else
    failed=$((failed + 1))
    echo "FAILED: $what"
  fi
}
quiet() { "$@" >/dev/null 2>&1; }

# The sources as they are in the work tree, in two folders.
one=$work/one
two=$work/another/folder
"$src/scripts/copy-sources" "$one"
"$src/scripts/copy-sources" "$two"
version=$(sed -n 's/^project(DesabilitarDaruma VERSION \([0-9.]*\).*/\1/p' "$src/CMakeLists.txt")
zip_name=DesabilitarDaruma-$version.zip
msi_name=DesabilitarDaruma-$version.msi

# Each copy is a repository of its own with the same one commit (the same
# files, author, time and message: the same commit id), for the package code
# of the MSI and for checking releases against their source.
for copy in "$one" "$two"; do
  (cd "$copy" && git init -q && git add -A &&
    GIT_COMMITTER_DATE="@$SOURCE_DATE_EPOCH +0000" git -c user.name=Teste -c user.email=teste@torvia.example \
      commit -q --date="@$SOURCE_DATE_EPOCH +0000" -m release)
done

# --- Unsigned: the zip, the same from both copies ---------------------------
(cd "$one" && scripts/release) >"$work/unsigned.log"
(cd "$two" && scripts/release) >/dev/null
check "make release says it did not sign" grep -q "unsigned" "$work/unsigned.log"
check "two copies of the sources give the same zip" cmp "$one/dist/$zip_name" "$two/dist/$zip_name"
check "two copies of the sources give the same MSI" cmp "$one/dist/$msi_name" "$two/dist/$msi_name"
msi=$work/unsigned.msi
cp "$one/dist/$msi_name" "$msi"
table() { msiinfo export "$msi" "$1" | tr -d '\r'; }
property() { table Property | awk -F'\t' -v name="$1" '$1 == name { print $2 }'; }
summary() { msiinfo suminfo "$msi" | sed -n "s/^$1: //p"; }
check "the MSI is a per-machine x86 package in Portuguese (Brazil)" test "$(summary Template)/$(property ALLUSERS)" = "Intel;1046/1"
check "the MSI names the product, Torvia, 1046 and the version" test \
  "$(property ProductName)/$(property Manufacturer)/$(property ProductLanguage)/$(property ProductVersion)" = \
  "Desabilitar DarumaFramework/Torvia/1046/$version"
check "the MSI has the one UpgradeCode of every version" test "$(property UpgradeCode)" = "{8A4B7C2E-5D3F-4E61-9B0A-2C7D1E6F3A58}"
attributes=$(table Component | awk -F'\t' '$1 == "DarumaSettings" { print $4 }')
check "the MSI's component is permanent" test "$((${attributes:-0} & 16))" -eq 16
check "the MSI installs no file" test "$(table File | tail -n +4 | wc -l)" -eq 0
check "the MSI writes exactly the two values, under HKLM" test \
  "$(table Registry | tail -n +4 | cut -f2-5 | sed 's/\\\t/\t/' | tr '\t\n' '  ')" = \
  "2 SOFTWARE\DARUMA\ECF ControlePorta 2 2 SOFTWARE\DARUMA\ECF ThreadNoStartup 0 "
cp "$one/dist/$zip_name" "$work/unsigned.zip"
mkdir "$work/unsigned"
(cd "$work/unsigned" && unzip -q "$work/unsigned.zip")
check "the zip holds exactly the five files, in order" \
  test "$(unzip -Z1 "$work/unsigned.zip" | tr '\n' ' ')" = \
  "DesabilitarDaruma.exe DesabilitarDaruma.reg LEIAME.txt BUILDINFO SHA256SUMS "
check "SHA256SUMS checks" quiet bash -c "cd '$work/unsigned' && sha256sum -c SHA256SUMS"
check "SHA256SUMS names the four other files, in order" test \
  "$(tr -d '\r' <"$work/unsigned/SHA256SUMS" | cut -c67- | tr '\n' ' ')" = \
  "DesabilitarDaruma.exe DesabilitarDaruma.reg LEIAME.txt BUILDINFO "
check "the exe is the reproducible build" cmp "$work/unsigned/DesabilitarDaruma.exe" \
  "$one/build-release/shell/DesabilitarDaruma.exe"
guide=$work/unsigned/LEIAME.txt
check "LEIAME.txt starts with UTF-8's byte-order mark" test "$(head -c 3 "$guide" | od -An -tx1 | tr -d ' ')" = efbbbf
check "LEIAME.txt is valid UTF-8" quiet iconv -f UTF-8 -t UTF-8 "$guide"
check "LEIAME.txt has its accents" grep -qF "botão direito" "$guide"
check "every line of LEIAME.txt ends in CRLF" test "$(tr -cd '\n' <"$guide" | wc -c)" -eq "$(grep -c $'\r$' "$guide")"
check "LEIAME.txt ends in CRLF" test "$(tail -c 2 "$guide" | od -An -tx1 | tr -d ' ')" = 0d0a
check "LEIAME.txt names the version" grep -q "versão $version" "$guide"
for text in 'Ok, procedimento realizado!' \
  'Falha ao gravar o valor "ControlePorta" em HKEY_LOCAL_MACHINE\SOFTWARE\WOW6432Node\DARUMA\ECF: a chave nao pode ser aberta nem criada.' \
  'Execute o programa como administrador.' 'Executar como administrador' 'reg import DesabilitarDaruma.reg /reg:32' \
  'certutil -hashfile DesabilitarDaruma.exe SHA256' 'Propriedades > Assinaturas Digitais'; do
  check "LEIAME.txt quotes: $text" grep -qF "$text" "$guide"
done

# --- A throwaway CA, signer, expired signer and timestamp authority --------
pki=$work/pki
mkdir "$pki"
(
  cd "$pki"
  ca() {  # ca NAME SUBJECT
    quiet openssl req -x509 -newkey rsa:2048 -nodes -keyout "$1.key" -out "$1.pem" -days 30 -subj "/CN=$2" \
      -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign"
  }
  ca ca "Teste CA"
  ca tsa-ca "Teste TSA CA"
  quiet openssl req -newkey rsa:2048 -nodes -keyout sign.key -out sign.csr -subj "/CN=Torvia Teste"
  printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n' >sign.ext
  quiet openssl x509 -req -in sign.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out sign.pem -days 30 -extfile sign.ext
  cat sign.pem ca.pem >sign-chain.pem
  quiet openssl req -newkey rsa:2048 -nodes -keyout tsa.key -out tsa.csr -subj "/CN=Teste TSA"
  printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=critical,timeStamping\n' >tsa.ext
  quiet openssl x509 -req -in tsa.csr -CA tsa-ca.pem -CAkey tsa-ca.key -CAcreateserial -out tsa.pem -days 30 \
    -extfile tsa.ext
  cat tsa.pem tsa-ca.pem >tsa-chain.pem
  # A signer whose certificate ran out in 2020.
  printf '[ca]\ndefault_ca=test\n[test]\ndatabase=index.txt\nnew_certs_dir=.\nserial=serial\ndefault_md=sha256\n' >ca.cnf
  printf 'policy=any\nx509_extensions=ext\n[any]\ncommonName=supplied\n[ext]\n' >>ca.cnf
  cat sign.ext >>ca.cnf
  : >index.txt
  echo 01 >serial
  quiet openssl ca -batch -config ca.cnf -cert ca.pem -keyfile ca.key -in sign.csr -out expired.pem \
    -startdate 20200101000000Z -enddate 20200201000000Z
  printf 'senha-de-teste' >password
  printf 'errada' >wrong
  quiet openssl pkcs12 -export -in sign.pem -inkey sign.key -certfile ca.pem -passout file:password -out sign.p12
  quiet openssl pkcs12 -export -in expired.pem -inkey sign.key -certfile ca.pem -passout file:password -out expired.p12
  # The token: SoftHSM2, its store in this test's folder.
  mkdir tokens
  printf 'directories.tokendir = %s/tokens\nobjectstore.backend = file\nlog.level = ERROR\n' "$PWD" >softhsm2.conf
  export SOFTHSM2_CONF=$PWD/softhsm2.conf
  quiet softhsm2-util --init-token --free --label release --pin 246810 --so-pin 13579
  quiet openssl pkcs8 -topk8 -nocrypt -in sign.key -out sign.p8
  quiet softhsm2-util --import sign.p8 --token release --label torvia --id 01 --pin 246810
  printf '246810' >pin
)
export SOFTHSM2_CONF=$pki/softhsm2.conf
url=https://downloads.torvia.example/desabilitar-daruma
pkcs11=(SIGN_PKCS11_MODULE=/usr/lib/softhsm/libsofthsm2.so "SIGN_KEY=pkcs11:token=release;object=torvia;type=private"
  "SIGN_CERT=$pki/sign-chain.pem" "SIGN_PASSWORD_FILE=$pki/pin")
tsa=("SIGN_TEST_TSA_CERTS=$pki/tsa-chain.pem" "SIGN_TEST_TSA_KEY=$pki/tsa.key")

signed_release() {  # signed_release NAME VAR=VALUE...: a signed release, its exe kept as NAME.exe
  local name=$1
  shift
  (cd "$one" && env "SIGN_URL=$url" "$@" scripts/release) >"$work/$name.log" 2>&1 || return 1
  grep -q "signed with" "$work/$name.log" || return 1
  unzip -p "$one/dist/$zip_name" DesabilitarDaruma.exe >"$work/$name.exe"
  cp "$one/dist/$msi_name" "$work/$name.msi"
}
verified() {  # verified EXE: osslsigncode finds the signature and the timestamp valid, with SHA-256, name and URL
  osslsigncode verify -CAfile "$pki/ca.pem" -TSA-CAfile "$pki/tsa-ca.pem" -in "$1" >"$1.verify" 2>&1 &&
    grep -q "^Signature verification: ok" "$1.verify" &&
    grep -q "Timestamp Server Signature verification: ok" "$1.verify" &&
    grep -q "^Message digest algorithm *: SHA256" "$1.verify" &&
    grep -q "Text description: Desabilitar DarumaFramework" "$1.verify" &&
    grep -qF "URL description: $url" "$1.verify"
}
unsigned_underneath() {  # unsigned_underneath EXE: without its signature, the reproducible build
  osslsigncode remove-signature -in "$1" -out "$1.stripped" >/dev/null 2>&1 &&
    cmp "$1.stripped" "$work/unsigned/DesabilitarDaruma.exe"
}

# --- Signed: through the token, and through a PKCS#12 file -----------------
check "make release signs through a PKCS#11 token" signed_release pkcs11 "${pkcs11[@]}" "${tsa[@]}"
check "... and says so" grep -q "signed with a PKCS#11 token" "$work/pkcs11.log"
check "osslsigncode finds the token's signature and timestamp valid" verified "$work/pkcs11.exe"
check "osslsigncode finds the signed MSI's signature and timestamp valid" verified "$work/pkcs11.msi"
check "removing the signature gives back the unsigned build" unsigned_underneath "$work/pkcs11.exe"
check "make release signs with a PKCS#12 file" signed_release pkcs12 "SIGN_PKCS12=$pki/sign.p12" \
  "SIGN_PASSWORD_FILE=$pki/password" "${tsa[@]}"
check "osslsigncode finds the PKCS#12 signature and timestamp valid" verified "$work/pkcs12.exe"

mkdir "$work/download"
cp "$one/dist/$zip_name" "$work/download/"
check "verify-release: the signed zip is its commit's release" quiet "$one/scripts/verify-release" \
  "$work/download/$zip_name"
(cd "$work" && mkdir changed && cd changed && unzip -q "../download/$zip_name" &&
  printf '\x00' | dd of=DesabilitarDaruma.exe bs=1 seek=4096 conv=notrunc 2>/dev/null &&
  sha256sum DesabilitarDaruma.exe DesabilitarDaruma.reg LEIAME.txt >SHA256SUMS &&
  zip -q -X "../$zip_name" DesabilitarDaruma.exe DesabilitarDaruma.reg LEIAME.txt SHA256SUMS)
check "verify-release: a changed exe is not" bash -c "! '$one/scripts/verify-release' '$work/$zip_name' 2>/dev/null"

# --- Signing that fails: one clear line, and no zip ------------------------
failing_release() {  # failing_release MESSAGE VAR=VALUE...
  local message=$1
  shift
  cp "$work/unsigned.zip" "$one/dist/$zip_name"  # an older release, which must not stay
  if (cd "$one" && env "SIGN_URL=$url" "$@" scripts/release) >"$work/fail.out" 2>"$work/fail.err"; then
    echo "  it succeeded" >&2
    return 1
  fi
  [ "$(wc -l <"$work/fail.err")" -eq 1 ] || { echo "  not one line:" >&2; cat "$work/fail.err" >&2; return 1; }
  grep -qF "$message" "$work/fail.err" || { echo "  said: $(cat "$work/fail.err")" >&2; return 1; }
  [ -z "$(ls -A "$one/dist")" ] || { echo "  left in dist: $(ls "$one/dist")" >&2; return 1; }
}
check "a wrong PKCS#12 password" failing_release "wrong password" "SIGN_PKCS12=$pki/sign.p12" \
  "SIGN_PASSWORD_FILE=$pki/wrong"
check "a wrong PIN" failing_release "wrong PIN" "${pkcs11[@]}" "SIGN_PASSWORD_FILE=$pki/wrong"
check "a key that is not in the token" failing_release "no key" "${pkcs11[@]}" \
  "SIGN_KEY=pkcs11:token=release;object=outra;type=private"
check "an expired certificate" failing_release "has expired" "SIGN_PKCS12=$pki/expired.p12" \
  "SIGN_PASSWORD_FILE=$pki/password"
check "an unreachable timestamp server" failing_release "no timestamp from http://127.0.0.1:9/" \
  "SIGN_PKCS12=$pki/sign.p12" "SIGN_PASSWORD_FILE=$pki/password" SIGN_TIMESTAMP_URL=http://127.0.0.1:9/

# --- Windows' own check, under Wine, and the signed tool at work -----------
trust=$work/trust
mkdir "$trust"
cp "$pki/ca.pem" "$pki/tsa-ca.pem" "$trust/"
cp "$work/pkcs11.exe" "$trust/signed.exe"
cp "$work/unsigned/DesabilitarDaruma.exe" "$trust/unsigned.exe"
cp "$work/pkcs11.exe" "$trust/tampered.exe"
printf '\x00' | dd of="$trust/tampered.exe" bs=1 seek=4096 conv=notrunc 2>/dev/null
check "WinVerifyTrust: 0 signed, TRUST_E_NOSIGNATURE unsigned, TRUST_E_BAD_DIGEST changed" \
  env "SIGNATURE_TEST_DIR=$trust" "${wine_env[@]}" run "$signature_test"
windows_path() { printf 'Z:%s' "$1" | tr / '\\'; }
mkdir "$work/signed"
cp "$work/pkcs11.exe" "$work/signed/DesabilitarDaruma.exe"  # the title of its boxes is its name
check "the signed exe completes a Desabilitar run" \
  env "DESABILITAR_TOOL_EXE=$(windows_path "$work/signed/DesabilitarDaruma.exe")" "${wine_env[@]}" run "$window_test" \
  --gtest_filter=ToolTest.DesabilitarSetsBothValuesConfirmsAndEnds

echo "release: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
