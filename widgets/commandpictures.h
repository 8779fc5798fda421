// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The pictures of the command buttons, drawn here so that every window shows the same ones.

#include <QIcon>

namespace velmora {

enum class CommandPicture {
    Exit,   // Uscita: a door with an arrow leaving it
    Insert, // Inserisci: a green plus
    Delete, // Elimina: a red cross
    Modify, // Modifica: a pencil
    Cancel, // Annulla: an arrow turning back
    Search, // Ricerca: a magnifying glass
    Import, // Acquisizione Archivi: an arrow into a tray
    Print,  // Stampa: a printer
    Start,  // Avvia: a green check mark
};

// The picture at 24 x 24 (and its double size for dense screens); Qt derives the disabled look.
QIcon commandPicture(CommandPicture picture);

} // namespace velmora
