#!/usr/bin/env bash
# The bash completion as a user meets it: an interactive bash in tmux with
# bash-completion and the program's completion loaded, a word typed, Tab.
# Catches the colon of file: splitting the path away, rates of the table
# left out, values after = not completed, and a source given alone (no
# --comN) not completed as one.
source "$(dirname "$0")/lib.sh"
REPO=$(cd "$E2E/../.." && pwd)
mkdir "$WORK/here"
touch "$WORK/here/capture.pcapng"
cat > "$WORK/bashrc" <<RC
source /usr/share/bash-completion/bash_completion
source $REPO/packaging/infrarot-spion.bash-completion
PS1='\$ '
RC
"${TM[@]}" new-session -d -s main -x 120 -y 10 "cd $WORK/here && env -i HOME=$WORK TERM=screen PATH=/usr/bin:/bin bash --rcfile $WORK/bashrc -i"
wait_for '$'

# typed -> the line after Tab
cases=(
  "infrarot-spion --com1 file:ca|infrarot-spion --com1 file:capture.pcapng"
  "infrarot-spion --com2 rfc|infrarot-spion --com2 rfc2217://"
  "infrarot-spion --baud 230|infrarot-spion --baud 23040"
  "infrarot-spion --baud 64|infrarot-spion --baud 6400"
  "infrarot-spion --color=al|infrarot-spion --color=always"
  "infrarot-spion --plain --timestamps=d|infrarot-spion --plain --timestamps=delta"
  "infrarot-spion --protocol=le|infrarot-spion --protocol=lejos"
  "infrarot-spion --record COM2=ca|infrarot-spion --record COM2=capture.pcapng"
  "infrarot-spion --keep|infrarot-spion --keepalive"
  "infrarot-spion --port C|infrarot-spion --port COM"
  "infrarot-spion --hex file:ca|infrarot-spion --hex file:capture.pcapng"
)
for c in "${cases[@]}"; do
  typed=${c%%|*} want=${c#*|}
  keys C-u
  keys -l "$typed"
  keys Tab
  wait_for "\$ $want"
done
echo "completion: ok"
