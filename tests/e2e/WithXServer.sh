#!/usr/bin/env bash
# SPDX-FileCopyrightText: Kolkomet developers
# SPDX-License-Identifier: GPL-3.0-or-later

# Runs a command on a private X server whose keyboard has the US English and Russian layouts.
# Usage: WithXServer.sh COMMAND [ARGUMENT...]
source "$(dirname "$0")/lib.sh"

WORK=$(mktemp -d /tmp/kolkomet-x-XXXXXX)
trap cleanup EXIT
start_x_server
setxkbmap -layout us,ru
QT_QPA_PLATFORM=xcb "$@"
