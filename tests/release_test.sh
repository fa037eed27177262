#!/usr/bin/env bash
# The release, end to end, with no network: the zip from two copies of the
# sources, signing through a SoftHSM2 token (PKCS#11) and a PKCS#12 file
# with a throwaway root, intermediate and timestamp authority, the signing
# set-ups that must fail (each with its own line, leaving dist/ empty), the
# trees that must not be released, the downloads that verify-release must
# refuse or pass, an interrupted release, and Windows' own check
# (WinVerifyTrust, under Wine) of what was signed.
#
#   release_test.sh SIGNATURE_TEST_EXE WINDOW_TEST_EXE WINE_PREFIX VERSION
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
[ $# -eq 4 ] || { echo "usage: release_test.sh SIGNATURE_TEST_EXE WINDOW_TEST_EXE WINE_PREFIX VERSION" >&2; exit 2; }
signature_test=$1
window_test=$2
wine_env=("$src/scripts/wine-test-env" "$3")
version=$4
work=$(mktemp -d)
tsa_pid=""
cleanup() {
  if [ -n "$tsa_pid" ]; then kill "$tsa_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'echo "release test: stopped at line $LINENO: $BASH_COMMAND" >&2' ERR
export SOURCE_DATE_EPOCH=1234567890
unset "${!SIGN_@}"  # the developer's own signing set-up plays no part

# shellcheck source=tests/checks.sh
source "$(dirname "$0")/checks.sh"
quiet() { "$@" >/dev/null 2>&1; }
# said ERR MESSAGE: ERR holds exactly one line, and it contains MESSAGE.
said() {
  [ "$(wc -l <"$1")" -eq 1 ] || { echo "  not one line:" >&2; cat "$1" >&2; return 1; }
  grep -qF -- "$2" "$1" || { echo "  said: $(cat "$1")" >&2; return 1; }
}
ascii() { ! LC_ALL=C grep -q $'[^ -~\r]' "$1"; }  # ascii FILE: plain ASCII text (CR allowed)
ascii_crlf() { ascii "$1" && crlf "$1"; }
crlf() {  # crlf FILE: every line ends in CRLF
  [ -s "$1" ] && [ "$(tr -cd '\n' <"$1" | wc -c)" -eq "$(grep -c $'\r$' "$1")" ] &&
    [ "$(tail -c 2 "$1" | od -An -tx1 | tr -d ' ')" = 0d0a ]
}

# The sources as they are in the work tree, in two folders.
one=$work/one
two=$work/another/folder
"$src/scripts/copy-sources" "$one"
"$src/scripts/copy-sources" "$two"
zip_name=DesabilitarDaruma-$version.zip
msi_name=DesabilitarDaruma-$version.msi
sums_name=DesabilitarDaruma-$version-SHA256SUMS.txt

# Each copy is a repository of its own with the same one commit (the same
# files, author, time and message: the same commit id), for the package code
# of the MSI and for checking releases against their source.
for copy in "$one" "$two"; do
  (cd "$copy" && git init -q && git add -A &&
    GIT_COMMITTER_DATE="@$SOURCE_DATE_EPOCH +0000" git -c user.name=Teste -c user.email=teste@torvia.example \
      commit -q --date="@$SOURCE_DATE_EPOCH +0000" -m release)
done
commit=$(git -C "$one" rev-parse HEAD)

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
check "Programs and Features offers no Modify for the MSI, and an unsigned one links to no page" test \
  "$(property ARPNOMODIFY)/$(property ARPURLINFOABOUT)/$(property ARPHELPLINK)" = "1//"
# wixl's own summary texts are English; the package's are Portuguese, in
# plain ASCII (wixl ignores the code page).
own_text() { [ -n "$1" ] && ! grep -q -e "Installation Database" -e "This installer" <<<"$1" && ascii <(echo "$1"); }
for field in Title Subject Comments; do
  check "the MSI's summary $field is its own, in plain ASCII" own_text "$(summary "$field")"
done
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
check "every line of SHA256SUMS ends in CRLF" crlf "$work/unsigned/SHA256SUMS"
buildinfo=$work/unsigned/BUILDINFO
info() { tr -d '\r' <"$buildinfo" | sed -n "s/^$1: //p"; }
check "BUILDINFO is plain ASCII, every line ending in CRLF" ascii_crlf "$buildinfo"
check "BUILDINFO names the version, the commit and SOURCE_DATE_EPOCH" test \
  "$(info Version) $(info Commit) $(info SOURCE_DATE_EPOCH)" = "$version $commit $SOURCE_DATE_EPOCH"
# What shapes the bytes, each by its Debian package: the compiler, binutils,
# the runtime, CMake, wixl and msitools, zip and faketime.
for package in g++-mingw-w64-i686-win32 binutils-mingw-w64-i686 mingw-w64-i686-dev cmake wixl msitools zip faketime; do
  check "BUILDINFO gives the installed version of $package" grep -qxF \
    "$package $(dpkg-query -W -f='${Version}' "$package")" <(info Package)
done
check "the download page's checksums cover the zip and the MSI, for sha256sum -c" test \
  "$(cd "$one/dist" && sha256sum -c "$sums_name" 2>&1 | tr '\n' ' ')" = "$zip_name: OK $msi_name: OK "
check "every line of the download page's checksums ends in CRLF" crlf "$one/dist/$sums_name"
check "make release prints the zip's hash" grep -qF "$(cd "$one/dist" && sha256sum "$zip_name")" "$work/unsigned.log"
check "make release prints the MSI's hash" grep -qF "$(cd "$one/dist" && sha256sum "$msi_name")" "$work/unsigned.log"
check "make release prints the MSI's ProductCode, in one line" test \
  "$(grep -cF "$(property ProductCode)" "$work/unsigned.log")" -eq 1
check "make release points to the checks for real Windows" grep -qF "docs/windows-checklist.md" "$work/unsigned.log"
check "the exe is the reproducible build" cmp "$work/unsigned/DesabilitarDaruma.exe" \
  "$one/build-release/shell/DesabilitarDaruma.exe"
guide=$work/unsigned/LEIAME.txt
check "LEIAME.txt starts with UTF-8's byte-order mark" test "$(head -c 3 "$guide" | od -An -tx1 | tr -d ' ')" = efbbbf
check "LEIAME.txt is valid UTF-8" quiet iconv -f UTF-8 -t UTF-8 "$guide"
check "LEIAME.txt has its accents" grep -qF "botão direito" "$guide"
check "every line of LEIAME.txt ends in CRLF" test "$(tr -cd '\n' <"$guide" | wc -c)" -eq "$(grep -c $'\r$' "$guide")"
check "LEIAME.txt ends in CRLF" test "$(tail -c 2 "$guide" | od -An -tx1 | tr -d ' ')" = 0d0a
check "LEIAME.txt names the version" grep -q "versão $version" "$guide"

# --- A throwaway CA, signer, expired signer and timestamp authority --------
# (a root and an intermediate, the signer under it and the certificates
# that must not sign, a stranger, a timestamp authority, a SoftHSM2 token)
pki=$work/pki
mkdir "$pki"
(
  cd "$pki"
  cat >ca.cnf <<'CNF'
[ca]
default_ca = test
[test]
database = index.txt
new_certs_dir = .
serial = serial
default_md = sha256
policy = any
unique_subject = no
copy_extensions = none
[any]
commonName = supplied
[ca_ext]
basicConstraints = critical,CA:TRUE
keyUsage = critical,keyCertSign,cRLSign
[sign_ext]
basicConstraints = CA:FALSE
keyUsage = critical,digitalSignature
extendedKeyUsage = codeSigning
[noeku_ext]
basicConstraints = CA:FALSE
keyUsage = critical,digitalSignature
[tsa_ext]
basicConstraints = CA:FALSE
keyUsage = critical,digitalSignature
extendedKeyUsage = critical,timeStamping
CNF
  : >index.txt
  echo 01 >serial
  root() {  # root NAME SUBJECT: a self-signed CA
    quiet openssl req -x509 -newkey rsa:2048 -nodes -keyout "$1.key" -out "$1.pem" -days 30 -subj "/CN=$2" \
      -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign"
  }
  key() { quiet openssl req -newkey rsa:2048 -nodes -keyout "$1.key" -out "$1.csr" -subj "/CN=$1"; }
  issue() {  # issue NAME ISSUER KEY SUBJECT EXTENSIONS [START END]: KEY's certificate, signed by ISSUER
    local dates=(-days 30)
    [ -z "${6:-}" ] || dates=(-startdate "$6" -enddate "$7")
    quiet openssl ca -batch -config ca.cnf -cert "$2.pem" -keyfile "$2.key" -in "$3.csr" -out "$1.pem" \
      -subj "/CN=$4" -extensions "$5" -notext "${dates[@]}"
  }
  root root "Teste Raiz"
  root tsa-ca "Teste TSA CA"
  key intermediate
  key intermediate-old
  key sign
  key other
  key tsa
  issue intermediate root intermediate "Teste Intermediaria" ca_ext
  issue intermediate-old root intermediate-old "Teste Intermediaria Vencida" ca_ext 20200101000000Z 20200201000000Z
  issue sign intermediate sign "Torvia Teste" sign_ext
  issue noeku intermediate sign "Torvia Sem Uso de Assinatura" noeku_ext
  issue future intermediate sign "Torvia Futuro" sign_ext 20990101000000Z 20991231000000Z
  issue expired intermediate sign "Torvia Vencido" sign_ext 20200101000000Z 20200201000000Z
  issue under-old intermediate-old sign "Torvia Sob Intermediaria Vencida" sign_ext
  issue other intermediate other "Torvia Outra Chave" sign_ext
  issue tsa tsa-ca tsa "Teste TSA" tsa_ext
  cp intermediate-old.key intermediate-old.key.kept  # (the issuer of under-old)
  # The chains as SIGN_CERT gives them.
  cat sign.pem intermediate.pem >sign-chain.pem
  cat intermediate.pem sign.pem >intermediate-first.pem
  cp sign.pem no-intermediate.pem
  cat noeku.pem intermediate.pem >noeku-chain.pem
  cat intermediate.pem future.pem >future-intermediate-first.pem
  cat under-old.pem intermediate-old.pem >old-intermediate-chain.pem
  cat other.pem intermediate.pem >other-key-chain.pem
  cat tsa.pem tsa-ca.pem >tsa-chain.pem
  cat root.pem tsa-ca.pem >roots.pem
  # A stranger: a self-signed code-signing certificate of its own.
  quiet openssl req -x509 -newkey rsa:2048 -nodes -keyout stranger.key -out stranger.pem -days 30 \
    -subj "/CN=Estranho" -addext "extendedKeyUsage=codeSigning"
  printf 'senha-de-teste' >password
  printf 'senha-de-teste\r\n' >password-crlf
  printf 'errada' >wrong
  quiet openssl pkcs12 -export -in sign.pem -inkey sign.key -certfile intermediate.pem -passout file:password \
    -out sign.p12
  quiet openssl pkcs12 -export -in expired.pem -inkey sign.key -certfile intermediate.pem -passout file:password \
    -out expired.p12
  # The token: SoftHSM2, its store in this test's folder.
  mkdir tokens
  printf 'directories.tokendir = %s/tokens\nobjectstore.backend = file\nlog.level = ERROR\n' "$PWD" >softhsm2.conf
  SOFTHSM2_CONF=$PWD/softhsm2.conf quiet softhsm2-util --init-token --free --label release --pin 246810 --so-pin 13579
  quiet openssl pkcs8 -topk8 -nocrypt -in sign.key -out sign.p8
  SOFTHSM2_CONF=$PWD/softhsm2.conf quiet softhsm2-util --import sign.p8 --token release --label torvia --id 01 --pin 246810
  printf '246810' >pin
  printf '246810\n' >pin-lf
)
export SOFTHSM2_CONF=$pki/softhsm2.conf
url=https://downloads.torvia.example/desabilitar-daruma
pkcs11=(SIGN_PKCS11_MODULE=/usr/lib/softhsm/libsofthsm2.so "SIGN_KEY=pkcs11:token=release;object=torvia;type=private"
  "SIGN_CERT=$pki/sign-chain.pem" "SIGN_PASSWORD_FILE=$pki/pin")
pkcs12=("SIGN_PKCS12=$pki/sign.p12" "SIGN_PASSWORD_FILE=$pki/password")
tsa=("SIGN_TEST_TSA_CERTS=$pki/tsa-chain.pem" "SIGN_TEST_TSA_KEY=$pki/tsa.key")
# Every signing run trusts the test's roots (and nothing of the system).
release_env=("SIGN_URL=$url" "SIGN_TRUST_ROOT=$pki/roots.pem")

signed_release() {  # signed_release NAME VAR=VALUE...: a signed release, kept as NAME.{zip,exe,msi,log}
  local name=$1
  shift
  (cd "$one" && env "${release_env[@]}" "$@" scripts/release) >"$work/$name.log" 2>&1 ||
    { echo "  $(tail -n 1 "$work/$name.log")" >&2; return 1; }
  grep -q "signed with" "$work/$name.log" || return 1
  cp "$one/dist/$zip_name" "$work/$name.zip"
  unzip -p "$one/dist/$zip_name" DesabilitarDaruma.exe >"$work/$name.exe"
  cp "$one/dist/$msi_name" "$work/$name.msi"
}
verified() {  # verified FILE: osslsigncode finds the signature and the timestamp valid, with SHA-256, name and URL
  osslsigncode verify -CAfile "$pki/root.pem" -TSA-CAfile "$pki/tsa-ca.pem" -in "$1" >"$1.verify" 2>&1 &&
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
signer_of() {  # signer_of FILE: the subject of the certificate that signed FILE
  osslsigncode verify -CAfile "$pki/root.pem" -TSA-CAfile "$pki/tsa-ca.pem" -in "$1" 2>/dev/null |
    sed -n "/^Signer's certificate:/,/^\$/p" | sed -n 's/.*Subject: *//p' | head -n 1
}

# --- Signed: good set-ups -------------------------------------------------------
check "make release signs through a PKCS#11 token" signed_release pkcs11 "${pkcs11[@]}" "${tsa[@]}"
check "... and says so, naming the signer and its issuer" grep -q \
  "signed by .*Torvia Teste, issued by .*Teste Intermediaria" "$work/pkcs11.log"
lacks() { ! grep -q "$1" "$2"; }
check "... with no warning, as it has a timestamp" lacks warning "$work/pkcs11.log"
check "osslsigncode finds the token's signature and timestamp valid" verified "$work/pkcs11.exe"
check "osslsigncode finds the signed MSI's signature and timestamp valid" verified "$work/pkcs11.msi"
check "removing the signature gives back the unsigned build" unsigned_underneath "$work/pkcs11.exe"
msi=$work/pkcs11.msi
check "the signed MSI links Programs and Features to the signature's page" test \
  "$(property ARPURLINFOABOUT) $(property ARPHELPLINK)" = "$url $url"
check "the signed release's BUILDINFO names the page" test "$(tr -d '\r' < <(unzip -p "$work/pkcs11.zip" BUILDINFO) |
  sed -n 's/^URL: //p')" = "$url"
check "a chain file with the intermediate first signs" signed_release intermediate-first "${pkcs11[@]}" \
  "SIGN_CERT=$pki/intermediate-first.pem" "${tsa[@]}"
check "... by the certificate of the token's key" test "$(signer_of "$work/intermediate-first.exe")" = "/CN=Torvia Teste"
check "a PIN file ending in LF signs" signed_release pin-lf "${pkcs11[@]}" "SIGN_PASSWORD_FILE=$pki/pin-lf" "${tsa[@]}"
check "make release signs with a PKCS#12 file whose password file Notepad wrote (CRLF)" signed_release pkcs12 \
  "${pkcs12[@]}" "SIGN_PASSWORD_FILE=$pki/password-crlf" "${tsa[@]}"
check "osslsigncode finds the PKCS#12 signature and timestamp valid" verified "$work/pkcs12.exe"
check "signing without a timestamp signs" signed_release untimed "${pkcs11[@]}"
check "... with one warning line, that the signature ends with the certificate" test \
  "$(grep -c "warning: .*end with the certificate" "$work/untimed.log")/$(grep -c warning "$work/untimed.log")" = 1/1

# --- Signing that fails: one clear line, and nothing in dist/ ----------------
failing_release() {  # failing_release MESSAGE VAR=VALUE...
  local message=$1
  shift
  cp "$work/unsigned.zip" "$one/dist/$zip_name"  # an older release, which must not stay
  if (cd "$one" && env "${release_env[@]}" "$@" scripts/release) >"$work/fail.out" 2>"$work/fail.err"; then
    echo "  it succeeded" >&2
    return 1
  fi
  said "$work/fail.err" "$message" || return 1
  [ -z "$(ls -A "$one/dist")" ] || { echo "  left in dist: $(ls "$one/dist")" >&2; return 1; }
}
check "a wrong PKCS#12 password" failing_release "wrong password" "${pkcs12[@]}" "SIGN_PASSWORD_FILE=$pki/wrong"
check "a wrong PIN" failing_release "wrong PIN" "${pkcs11[@]}" "SIGN_PASSWORD_FILE=$pki/wrong"
check "a key that is not in the token" failing_release "no key" "${pkcs11[@]}" \
  "SIGN_KEY=pkcs11:token=release;object=outra;type=private"
check "an expired signing certificate" failing_release "Torvia Vencido has expired" "SIGN_PKCS12=$pki/expired.p12" \
  "SIGN_PASSWORD_FILE=$pki/password"
check "an unreachable timestamp server" failing_release "no timestamp from http://127.0.0.1:9/" \
  "${pkcs12[@]}" SIGN_TIMESTAMP_URL=http://127.0.0.1:9/
check "a signer without the codeSigning extended key usage" failing_release \
  "Torvia Sem Uso de Assinatura lacks the codeSigning extended key usage" "${pkcs11[@]}" "SIGN_CERT=$pki/noeku-chain.pem"
check "a chain without its intermediate" failing_release "does not reach the trust anchor $pki/roots.pem" "${pkcs11[@]}" \
  "SIGN_CERT=$pki/no-intermediate.pem" "${tsa[@]}"
check "the intermediate first, with a signer not valid yet" failing_release "Torvia Futuro is not valid yet" \
  "${pkcs11[@]}" "SIGN_CERT=$pki/future-intermediate-first.pem" "${tsa[@]}"
check "an expired intermediate" failing_release "Teste Intermediaria Vencida has expired" "${pkcs11[@]}" \
  "SIGN_CERT=$pki/old-intermediate-chain.pem" "${tsa[@]}"
check "a certificate of another key" failing_release "the key does not match the certificate" "${pkcs11[@]}" \
  "SIGN_CERT=$pki/other-key-chain.pem" "${tsa[@]}"
check "a trust anchor the chain does not reach" failing_release "does not reach the trust anchor $pki/stranger.pem" \
  "${pkcs11[@]}" \
  "SIGN_TRUST_ROOT=$pki/stranger.pem" "${tsa[@]}"
check "a timestamp that does not verify" failing_release "the timestamp of DesabilitarDaruma.exe" "${pkcs11[@]}" \
  "SIGN_TRUST_ROOT=$pki/root.pem" "${tsa[@]}"
for incomplete in "SIGN_PASSWORD_FILE=$pki/password" "SIGN_KEY=pkcs11:token=release;object=torvia;type=private" \
  "SIGN_CERT=$pki/sign-chain.pem" "SIGN_TIMESTAMP_URL=http://127.0.0.1:9/"; do
  check "an incomplete signing set-up: ${incomplete%%=*} (and SIGN_URL)" failing_release \
    "neither SIGN_PKCS11_MODULE nor SIGN_PKCS12" "$incomplete"
done
check "a signing variable with a typo" failing_release "SIGN_PKSC12 is not a signing variable" \
  "SIGN_PKSC12=$pki/sign.p12" "SIGN_PASSWORD_FILE=$pki/password"
check "a signing set-up whose every variable is empty" failing_release "SIGN_PKCS12 is set but empty" SIGN_PKCS12= \
  SIGN_URL= SIGN_TRUST_ROOT=
check "a key in a PKCS#12 file and in a token at once" failing_release "sign with one" "${pkcs11[@]}" "${pkcs12[@]}"

# A timestamp server that accepts the connection and never answers: on
# 127.0.0.1, at a free port, for a few seconds (SIGN_TIMESTAMP_TIMEOUT).
perl -MIO::Socket::INET -e '
  my $server = IO::Socket::INET->new(LocalAddr => "127.0.0.1", LocalPort => 0, Listen => 5) or die "listen: $!";
  open(my $out, ">", "$ARGV[0].new") or die; print $out $server->sockport, "\n"; close $out;
  rename("$ARGV[0].new", $ARGV[0]) or die;
  my @held;
  while (my $client = $server->accept) { push @held, $client }' "$work/tsa.port" &
tsa_pid=$!
for _ in $(seq 50); do [ -s "$work/tsa.port" ] && break; sleep 0.1; done
silent_tsa=http://127.0.0.1:$(cat "$work/tsa.port" 2>/dev/null)/
started=$(date +%s)
check "a timestamp server that never answers" failing_release "no timestamp from $silent_tsa" "${pkcs12[@]}" \
  "SIGN_TIMESTAMP_URL=$silent_tsa" SIGN_TIMESTAMP_TIMEOUT=3
check "... gives up after SIGN_TIMESTAMP_TIMEOUT, not minutes later" test $(($(date +%s) - started)) -lt 60
kill "$tsa_pid"
wait "$tsa_pid" 2>/dev/null || true
tsa_pid=""

# --- Trees that are not released: refused before anything is built ----------
refused_before_building() {  # refused_before_building DIR MESSAGE [ENV ARGUMENTS...]
  local dir=$1 message=$2
  shift 2
  if (cd "$dir" && env "$@" scripts/release) >"$work/refused.out" 2>"$work/refused.err"; then
    echo "  it succeeded" >&2
    return 1
  fi
  said "$work/refused.err" "$message" || return 1
  [ ! -e "$dir/build-release" ] || { echo "  it built" >&2; return 1; }
  [ -z "$(ls -A "$dir/dist" 2>/dev/null)" ] || { echo "  left in dist: $(ls "$dir/dist")" >&2; return 1; }
}
fresh() { git clone -q "$one" "$work/trees/$1" && echo "$work/trees/$1"; }  # a clean, never built clone
mkdir -p "$work/trees" "$work/broken-git"
printf '#!/bin/sh\necho "fatal: detected dubious ownership in repository at %s" >&2\nexit 128\n' "'\$PWD'" \
  >"$work/broken-git/git"
chmod +x "$work/broken-git/git"
tree=$(fresh changed) && echo "# changed" >>"$tree/README.md"
check "a work tree with a change not committed" refused_before_building "$tree" "changes not committed"
tree=$(fresh untracked) && echo new >"$tree/notes.txt"
check "a work tree with a new file git does not ignore" refused_before_building "$tree" "changes not committed"
tree=$(fresh hidden-untracked) && echo new >"$tree/notes.txt" && git -C "$tree" config status.showUntrackedFiles no
check "a work tree with a new file, where git status hides new files" refused_before_building "$tree" \
  "changes not committed"
tree=$(fresh assumed) && echo "# changed" >>"$tree/README.md" && git -C "$tree" update-index --assume-unchanged README.md
check "a work tree with a change git is told not to look at" refused_before_building "$tree" \
  "git is told not to look at changes to README.md"
tree=$(fresh broken-git)
check "a work tree where git fails" refused_before_building "$tree" \
  "git cannot read this work tree: fatal: detected dubious ownership" "PATH=$work/broken-git:$PATH"
tree=$(fresh epoch)
check "a SOURCE_DATE_EPOCH that is not a number" refused_before_building "$tree" \
  "SOURCE_DATE_EPOCH must be a number" SOURCE_DATE_EPOCH=yesterday
check "a SOURCE_DATE_EPOCH with a leading zero (octal to the shell)" refused_before_building "$tree" \
  "SOURCE_DATE_EPOCH must be a number" SOURCE_DATE_EPOCH=08
mkdir "$work/trees/exported"
git -C "$one" archive HEAD | tar -x -C "$work/trees/exported"
check "an exported tree without SOURCE_DATE_EPOCH" refused_before_building "$work/trees/exported" \
  "not a git work tree: give SOURCE_DATE_EPOCH" -u SOURCE_DATE_EPOCH

# --- Downloads that verify-release refuses or passes -------------------------
# forged NAME [--sums] COMMAND...: the token-signed download changed by
# COMMAND (run among its files), zipped again in the release's order and
# any new file after; --sums makes its SHA256SUMS match again.
forged() {
  local name=$1 sums=no
  shift
  if [ "$1" = --sums ]; then sums=yes; shift; fi
  local dir=$work/forged/$name
  mkdir -p "$dir/files"
  (
    cd "$dir/files"
    unzip -q "$work/pkcs11.zip"
    "$@" || { echo "release test: could not forge $name" >&2; exit 1; }
    if [ "$sums" = yes ]; then
      sha256sum DesabilitarDaruma.exe DesabilitarDaruma.reg LEIAME.txt BUILDINFO | sed 's/$/\r/' >SHA256SUMS
    fi
    local order=() f
    for f in DesabilitarDaruma.exe DesabilitarDaruma.reg LEIAME.txt BUILDINFO SHA256SUMS; do
      if [ -e "$f" ]; then order+=("$f"); fi
    done
    for f in *; do [[ " ${order[*]} " == *" $f "* ]] || order+=("$f"); done
    zip -q -X -r -y "../$zip_name" "${order[@]}"
  )
  echo "$dir/$zip_name"
}
flip_byte() { printf '\x01' | dd of="$1" bs=1 seek="$2" conv=notrunc 2>/dev/null; }
verify_repo=$one  # the repository whose verify-release checks
verify() { "$verify_repo/scripts/verify-release" "$@"; }
refused() {  # refused REASON ARGUMENTS...: verify-release refuses, in one line that holds REASON
  local reason=$1
  shift
  if verify "$@" >"$work/verify.out" 2>"$work/verify.err"; then
    echo "  it passed: $(cat "$work/verify.out")" >&2
    return 1
  fi
  said "$work/verify.err" "$reason"
}
passes() {  # passes TEXT ARGUMENTS...: verify-release passes, and says TEXT
  local text=$1
  shift
  verify "$@" >"$work/verify.out" 2>"$work/verify.err" || { cat "$work/verify.err" >&2; return 1; }
  grep -qF -- "$text" "$work/verify.out" || { echo "  said: $(cat "$work/verify.out")" >&2; return 1; }
}
good_zip=$work/download/$zip_name
good_msi=$work/download/$msi_name
mkdir "$work/download"
cp "$work/pkcs11.zip" "$good_zip"
cp "$work/pkcs11.msi" "$good_msi"
check "verify-release: the signed zip and MSI, against the test's roots" passes \
  "$msi_name is commit $commit's package, signature removed: every table and stream the same" \
  --trust "$pki/roots.pem" "$good_zip" "$good_msi"
check "... and it names the signer and its issuer" grep -q \
  "DesabilitarDaruma.exe: signed by .*Torvia Teste, issued by .*Teste Intermediaria" "$work/verify.out"
mkdir "$work/download-unsigned"
cp "$work/unsigned.zip" "$work/download-unsigned/$zip_name"
cp "$work/unsigned.msi" "$work/download-unsigned/$msi_name"
check "verify-release: the unsigned zip and MSI" passes "$zip_name is commit $commit's release" \
  "$work/download-unsigned/$zip_name" "$work/download-unsigned/$msi_name"

dll() { echo MZ >version.dll; }
extra=$(forged extra dll)
check "verify-release refuses a zip with an extra file" refused "unexpected version.dll" "$extra"
folder=$(forged folder mkdir bin)
check "verify-release refuses a zip with a folder" refused "unexpected bin/" "$folder"
# The fleet file as a link to this repository's own: the same bytes here,
# a file holding a path on Windows.
linked() { ln -sf "$verify_repo/deploy/DesabilitarDaruma.reg" DesabilitarDaruma.reg; }
link=$(forged link linked)
check "verify-release refuses a zip whose file is a link" refused "holds DesabilitarDaruma.reg as a link" "$link"
missing=$(forged missing rm BUILDINFO)
check "verify-release refuses a zip without a file" refused "missing BUILDINFO" "$missing"
renamed=$(forged renamed mv LEIAME.txt LEIA-ME.txt)
check "verify-release refuses a zip with a renamed file" refused "missing LEIAME.txt; unexpected LEIA-ME.txt" "$renamed"
unsummed=$(forged unsummed flip_byte DesabilitarDaruma.reg 10)
check "verify-release refuses a changed file that SHA256SUMS does not match" refused \
  "the files do not match the zip's SHA256SUMS: DesabilitarDaruma.reg: FAILED" "$unsummed"
tampered=$(forged tampered --sums flip_byte DesabilitarDaruma.exe 4096)
check "verify-release refuses a tampered exe (SHA256SUMS rebuilt)" refused \
  "is not commit $commit's release: DesabilitarDaruma.exe (under its signature) differs" "$tampered"
other_tools() { flip_byte DesabilitarDaruma.exe 4096 && sed -i 's/^Package: cmake .*/Package: cmake 0.0-outra\r/' BUILDINFO; }
tools=$(forged tools --sums other_tools)
check "verify-release names the build tool that differs from BUILDINFO, where the bytes differ" refused \
  "the build tools differ from BUILDINFO's: cmake $(dpkg-query -W -f='${Version}' cmake) here, 0.0-outra in the release" \
  "$tools"
reg=$(forged reg --sums sed -i 's/"ControlePorta"="2"/"ControlePorta"="1"/' DesabilitarDaruma.reg)
check "verify-release refuses a zip whose DesabilitarDaruma.reg changed (SHA256SUMS rebuilt)" refused \
  "is not commit $commit's release: DesabilitarDaruma.reg differs" "$reg"
# A package line that would be a command if verify-release made one of it.
injected() { printf 'Package: .*/touch\\x20%s/e;# 1\r\n' "${work//\//\\/}\/injected" >>BUILDINFO; }
injection=$(forged injection --sums injected)
check "verify-release refuses a BUILDINFO with a package line of its own (SHA256SUMS rebuilt)" refused \
  "is not commit $commit's release: BUILDINFO differs" "$injection"
check "... and runs nothing that line holds" test ! -e "$work/injected"
# A version that would rewrite the terminal's line with a pass.
spoofed() { sed -i "s/^Version: .*/Version: $version"$'\e[2K\r'"verify-release: it passed\r/" BUILDINFO; }
spoof=$(forged spoof --sums spoofed)
check "verify-release refuses a BUILDINFO with control characters, and never prints them" refused \
  "BUILDINFO names version '${version}[2Kverify-release: it passed'" "$spoof"
foreign=$(forged foreign --sums sed -i "s/^Commit: .*/Commit: $(printf '%040d' 7)\r/" BUILDINFO)
check "verify-release refuses a BUILDINFO commit the repository lacks, in a line of its own" refused \
  "commit $(printf '%040d' 7) (from BUILDINFO) is not in the repository" "$foreign"
mkdir "$work/forged/msi"
osslsigncode remove-signature -in "$good_msi" -out "$work/forged/msi/stripped.msi" >/dev/null
msibuild "$work/forged/msi/stripped.msi" -q "UPDATE Registry SET Value = '1' WHERE Name = 'ControlePorta'"
quiet osslsigncode sign -certs "$pki/sign-chain.pem" -key "$pki/sign.key" -h sha256 -n "Desabilitar DarumaFramework" \
  -i "$url" -in "$work/forged/msi/stripped.msi" -out "$work/forged/msi/$msi_name"
check "verify-release refuses an MSI with a tampered table, signed again by the right key" refused \
  "$msi_name is not commit $commit's package: table Registry differs" "$good_zip" "$work/forged/msi/$msi_name"
# A stream added whose name differs from the summary's only in a character
# that cannot be in a file name: every stream the same but one more.
osslsigncode remove-signature -in "$good_msi" -out "$work/forged/msi/added.msi" >/dev/null
msiinfo extract "$work/forged/msi/added.msi" $'\005SummaryInformation' >"$work/forged/msi/summary"
msibuild "$work/forged/msi/added.msi" -a _SummaryInformation "$work/forged/msi/summary"
mkdir "$work/forged/msi/added"
quiet osslsigncode sign -certs "$pki/sign-chain.pem" -key "$pki/sign.key" -h sha256 -n "Desabilitar DarumaFramework" \
  -i "$url" -in "$work/forged/msi/added.msi" -out "$work/forged/msi/added/$msi_name"
check "verify-release refuses an MSI with a stream added, signed again by the right key" refused \
  "$msi_name is not commit $commit's package: list of streams differs" "$good_zip" "$work/forged/msi/added/$msi_name"
signed_by_stranger() {  # the exe's signature replaced by the stranger's
  osslsigncode remove-signature -in DesabilitarDaruma.exe -out plain.exe >/dev/null &&
    osslsigncode sign -certs "$pki/stranger.pem" -key "$pki/stranger.key" -h sha256 -n "Desabilitar DarumaFramework" \
      -in plain.exe -out signed.exe >/dev/null && mv signed.exe DesabilitarDaruma.exe && rm plain.exe
}
strange=$(forged stranger --sums signed_by_stranger)
check "verify-release refuses a stranger's signature under --trust" refused \
  "DesabilitarDaruma.exe: the signature of /CN=Estranho does not chain to $pki/roots.pem" --trust "$pki/roots.pem" "$strange"
check "verify-release without --trust passes the stranger's bytes, and names the stranger" passes \
  "DesabilitarDaruma.exe: signed by /CN=Estranho, issued by /CN=Estranho (trust not checked" "$strange"
check "verify-release refuses an unsigned zip under --trust" refused "DesabilitarDaruma.exe is not signed" \
  --trust "$pki/roots.pem" "$work/download-unsigned/$zip_name"

# A release built with a SOURCE_DATE_EPOCH of its own, not the commit's.
mkdir "$work/download-epoch"
(cd "$one" && SOURCE_DATE_EPOCH=1300000000 scripts/release) >/dev/null
cp "$one/dist/$zip_name" "$one/dist/$msi_name" "$work/download-epoch/"
check "verify-release: a release built with SOURCE_DATE_EPOCH" passes "release (SOURCE_DATE_EPOCH 1300000000)" \
  "$work/download-epoch/$zip_name" "$work/download-epoch/$msi_name"
# The same commit in the other copy, which has moved on by a commit.
(cd "$two" && echo "later" >later.txt && git add later.txt &&
  git -c user.name=Teste -c user.email=teste@torvia.example commit -q -m later)
verify_repo=$two
check "verify-release: a release checked after a later commit" passes "is commit $commit's release" \
  "$good_zip" "$good_msi"
verify_repo=$one

# --- Windows' own check, under Wine, and the signed tool at work -----------
# Wine's WinVerifyTrust checks the file's hash only, not the chain (it
# returns 0 in a prefix that trusts no root at all): this proves the
# signature's integrity under Windows' API, not trust, which
# osslsigncode verify checks above.
trust=$work/trust
mkdir "$trust"
cp "$pki/root.pem" "$trust/ca.pem"
cp "$pki/tsa-ca.pem" "$trust/"
cp "$work/pkcs11.exe" "$trust/signed.exe"
cp "$work/unsigned/DesabilitarDaruma.exe" "$trust/unsigned.exe"
cp "$work/pkcs11.exe" "$trust/tampered.exe"
printf '\x00' | dd of="$trust/tampered.exe" bs=1 seek=4096 conv=notrunc 2>/dev/null
check "WinVerifyTrust: 0 signed, TRUST_E_NOSIGNATURE unsigned, TRUST_E_BAD_DIGEST changed" \
  env "SIGNATURE_TEST_DIR=$trust" "${wine_env[@]}" run "$signature_test"
windows_path() { printf 'Z:%s' "$1" | tr / '\134'; }
mkdir "$work/signed"
cp "$work/pkcs11.exe" "$work/signed/DesabilitarDaruma.exe"  # the title of its boxes is its name
check "the signed exe completes a Desabilitar run" "$src/tests/gtest_filtered.sh" \
  DesabilitarTest.SetsBothValuesConfirmsAndEnds/NoKeyYet \
  env "DESABILITAR_TOOL_EXE=$(windows_path "$work/signed/DesabilitarDaruma.exe")" "${wine_env[@]}" run "$window_test"

# --- An interrupted release leaves nothing ------------------------------------
# TERM while it builds (from scratch, so that the build lasts): no stage
# folder (its temporary folder stays empty) and nothing in dist/.
rm -rf "$one/build-release" "$one/dist"
mkdir "$work/tmp"
(cd "$one" && TMPDIR=$work/tmp exec scripts/release) >/dev/null 2>&1 &
release_pid=$!
for _ in $(seq 300); do [ -e "$one/build-release/CMakeCache.txt" ] && break; sleep 0.1; done
sleep 1
kill -TERM "$release_pid"
status=0
wait "$release_pid" || status=$?
check "a release sent TERM while it builds stops with TERM's status" test "$status" -eq 143
check "... and leaves no stage folder" test -z "$(ls -A "$work/tmp")"
check "... and nothing in dist/" test -z "$(ls -A "$one/dist" 2>/dev/null)"

echo -n "release: "
checks_done
