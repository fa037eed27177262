#!/usr/bin/env bash
# The technicians' guide as it stands in the repository: every line fits in
# Notepad's 78 columns, every message the tool can show is quoted word for
# word, and the fixed parts of each quoted message are, byte for byte, in the
# built executable, so that the program's texts and the guide cannot drift
# apart unnoticed. The same holds for the package's downgrade message, which
# the guide and the Windows checklist quote. A quote may be broken across lines: the guide is compared
# with runs of spaces and line breaks made one space.
#
#   guide_test.sh GUIDE TOOL_EXE
set -euo pipefail
guide=$1
exe=$2

# shellcheck source=tests/checks.sh
source "$(dirname "$0")/checks.sh"

if [ ! -f "$guide" ] || [ ! -f "$exe" ]; then
  echo "guide test: no $guide or no $exe" >&2
  exit 1
fi

# Line width, in characters (an accented letter is one column, two bytes).
check "LEIAME.txt is valid UTF-8" iconv -f UTF-8 -t UTF-8 -o /dev/null "$guide"
wide=$(LC_ALL=C.UTF-8 sed -n 's/\r$//; /^.\{79,\}$/{=;p;}' "$guide")
check "every line of LEIAME.txt is at most 78 characters" test -z "$wide"
[ -z "$wide" ] || printf '  too wide (line number, then line):\n%s\n' "$wide"

flat=$(tr -s ' \t\r\n' '    ' <"$guide")
quoted() { [[ $flat == *"$(tr -s ' \t\r\n' '    ' <<<"$1" | sed 's/ $//')"* ]]; }
in_exe() { LC_ALL=C grep -qaF -- "$1" "$exe"; }

# The tool's messages, as the guide quotes them (<motivo>, <N>, <nome> stand
# for Windows' reason, the code and the value's name), each followed by the
# fixed parts the program puts together to make it. A part must lie inside
# its message, so that the table cannot check a text the guide does not show.
messages=(
  'Ok, procedimento realizado!'
  '|Ok, procedimento realizado!'

  'Falha ao gravar o valor "<nome>" em HKEY_LOCAL_MACHINE\SOFTWARE\WOW6432Node\DARUMA\ECF: a chave nao pode ser aberta nem criada. <motivo> (codigo <N>).'
  '|Falha ao gravar o valor "|HKEY_LOCAL_MACHINE|\WOW6432Node|DARUMA\ECF|: a chave nao pode ser aberta nem criada. |(codigo '

  'Falha ao gravar o valor "<nome>" em HKEY_LOCAL_MACHINE\SOFTWARE\WOW6432Node\DARUMA\ECF: <motivo> (codigo <N>).'
  '|Falha ao gravar o valor "|HKEY_LOCAL_MACHINE|\WOW6432Node|DARUMA\ECF|(codigo '

  'Falha ao gravar o valor "ControlePorta" em HKEY_LOCAL_MACHINE\SOFTWARE\WOW6432Node\DARUMA\ECF: a chave nao pode ser aberta nem criada. Acesso negado (codigo 5). Execute o programa como administrador.'
  '|Falha ao gravar o valor "|ControlePorta|: a chave nao pode ser aberta nem criada. |(codigo |Execute o programa como administrador.'

  'Acesso negado (codigo 5). O programa ja roda como administrador, mas nao tem permissao para alterar a chave: um programa de seguranca ou uma politica do Windows a protege. Chame quem administra este computador.'
  '|(codigo |O programa ja roda como administrador, mas nao tem permissao para alterar a chave: um programa de seguranca ou uma politica do Windows a protege. Chame quem administra este computador.'

  'Nao foi possivel registrar a classe de janela TForm1: <motivo> (codigo <N>).'
  '|Nao foi possivel registrar a classe de janela |TForm1|(codigo '

  'Nao foi possivel criar a janela TForm1: <motivo> (codigo <N>).'
  '|Nao foi possivel criar a janela |TForm1|(codigo '

  'Nao foi possivel criar o controle <nome>: <motivo> (codigo <N>).'
  '|Nao foi possivel criar o controle |(codigo '

  'Erro desconhecido.'
  '|Erro desconhecido.'

  'Falha ao gravar o valor "<nome>": nenhuma chave do registro foi aberta.'
  '|Falha ao gravar o valor "|": nenhuma chave do registro foi aberta.'
)
for ((i = 0; i < ${#messages[@]}; i += 2)); do
  message=${messages[i]}
  check "LEIAME.txt quotes: $message" quoted "$message"
  IFS='|' read -r -a parts <<<"${messages[i + 1]#|}"
  for part in "${parts[@]}"; do
    check "the message holds its part: $part" test "${message/"$part"/}" != "$message"
    check "the executable holds: $part" in_exe "$part"
  done
done

# The same texts on their own, and names and commands the technician types
# or looks for.
for text in 'Ok, procedimento realizado!' \
  'Falha ao gravar o valor "ControlePorta" em HKEY_LOCAL_MACHINE\SOFTWARE\WOW6432Node\DARUMA\ECF: a chave nao pode ser aberta nem criada.' \
  'Execute o programa como administrador.' 'Executar como administrador' 'reg import DesabilitarDaruma.reg /reg:32' \
  'certutil -hashfile DesabilitarDaruma.exe SHA256' 'Propriedades > Assinaturas Digitais' \
  'reg export HKLM\SOFTWARE\DARUMA\ECF C:\daruma-antes.reg /reg:32' \
  'reg query HKLM\SOFTWARE\DARUMA\ECF /reg:32' 'cd /d'; do
  check "LEIAME.txt quotes: $text" quoted "$text"
done

# The message Windows Installer logs when an older package meets a newer one.
docs=$(dirname "$0")/../docs
wxs=$(dirname "$0")/../deploy/DesabilitarDaruma.wxs
downgrade=$(sed -n 's/.*DowngradeErrorMessage="\([^"]*\)".*/\1/p' "$wxs")
check "the package has a downgrade message" test -n "$downgrade"
check "LEIAME.txt quotes the package's downgrade message" quoted "\"$downgrade\""
check "the Windows checklist quotes it" grep -qF -- "$downgrade" "$docs/windows-checklist.md"

checks_done
