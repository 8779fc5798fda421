// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What every harness needs: a Qt application object, and a folder of its own for the files the
// readers under test open by path.

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>

namespace velmora::fuzz {

// Made once per process (from LLVMFuzzerInitialize); the folder goes when the process ends.
void initialize(int *argc, char ***argv);

// The temporary folder of this process.
QString workFolder();

// Writes the input to a file of that name in the folder, replacing the one before; its path.
QString writeInputFile(const QString &name, const uint8_t *data, size_t size);

} // namespace velmora::fuzz
