# Bash completion for VellQor: its modes and words, its long options, the
# values of --threads= and --archives=, and file names after the options that take a file.
# Installed as share/bash-completion/completions/VellQor.

_VellQor() {
  local cur
  # The word under the cursor as typed, '=' included: bash splits words at
  # '=' for completion, and a long option's value needs its option.
  if [[ -n ${COMP_LINE-} ]]; then
    cur=${COMP_LINE:0:COMP_POINT}
    cur=${cur##*[[:space:]]}
  else
    cur=${COMP_WORDS[COMP_CWORD]}
  fi
  local words='rename move scan scand scannew scannewd list listd audit audit2
    changes changes- changesnew changesnew- quiet dirs inplace deep sep_ nosep force63 nodb'
  local options='--help --version --dry-run --demo= --dat= --threads= --archives= --verify --csv= --html= --fixdat='
  local key value
  case $cur in
    --threads=*)
      value=${cur#*=}
      COMPREPLY=($(compgen -W '1 2 3 4 6 8 12 16 32 64' -- "$value"))
      ;;
    --archives=*)
      value=${cur#*=}
      COMPREPLY=($(compgen -W 'zip 7z rar zip,7z zip,rar 7z,rar zip,7z,rar' -- "$value"))
      ;;
    --demo=* | --dat=* | --csv=* | --html=* | --fixdat=*)
      value=${cur#*=}
      COMPREPLY=($(compgen -f -- "$value"))
      compopt -o filenames 2>/dev/null
      ;;
    -*)
      COMPREPLY=($(compgen -W "$options" -- "$cur"))
      [[ ${#COMPREPLY[@]} -eq 1 && ${COMPREPLY[0]} == *= ]] && compopt -o nospace 2>/dev/null
      return 0
      ;;
    *)
      COMPREPLY=($(compgen -W "$words" -- "$cur"))
      return 0
      ;;
  esac
  # Where bash does not split at '=', the reply replaces the whole word.
  if [[ $COMP_WORDBREAKS != *=* ]]; then
    key=${cur%%=*}=
    COMPREPLY=("${COMPREPLY[@]/#/$key}")
  fi
  return 0
}
complete -F _VellQor VellQor
