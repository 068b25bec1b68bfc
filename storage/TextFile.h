// SPDX-FileCopyrightText: Kolkomet developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// The program's text files: reading them (Reading.h), writing them whole or not at all
// (Writing.h), and putting back what a crash cut short (InPlace.h).

#include "storage/FileError.h"
#include "storage/InPlace.h"
#include "storage/Reading.h"
#include "storage/TemporaryFile.h"
#include "storage/Writing.h"
