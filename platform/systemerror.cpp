// SPDX-License-Identifier: GPL-3.0-or-later
#include "systemerror.h"

#include <cerrno>
#include <cstring>

using namespace Qt::StringLiterals;

namespace velmora {

namespace {

// Turns an errno value into the text shown to the user. systemErrorText() asks sentenceFor() for
// an Italian sentence and puts the system's own message after it in brackets. A code that the
// switch does not list gives an empty string, which tells the caller to show the system message
// alone.
QString sentenceFor(int error)
{
    switch (error) {
    case EACCES:
    case EPERM:
        return u"permesso negato"_s;
    case ENOENT:
        return u"il file o la cartella non esiste"_s;
    case ENOTDIR:
        return u"una parte del percorso non è una cartella"_s;
    case EISDIR:
        return u"è una cartella, non un file"_s;
    case EROFS:
        return u"il disco è in sola lettura"_s;
    case ENOSPC:
    case EDQUOT:
        return u"il disco è pieno"_s;
    case ELOOP:
        return u"è un collegamento simbolico, che non viene seguito"_s;
    case EEXIST:
        return u"esiste già"_s;
    case ENAMETOOLONG:
        return u"il nome è troppo lungo"_s;
    case EMFILE:
    case ENFILE:
    case ENOMEM:
        return u"risorse del sistema esaurite"_s;
    case EIO:
        return u"errore di lettura o scrittura del disco"_s;
    default:
        return QString();
    }
}

} // namespace

QString systemErrorText(int error)
{
    // Copied into a QString at once, since a later strerror() call may overwrite the buffer it
    // returned.
    const QString system = QString::fromLocal8Bit(std::strerror(error));
    const QString sentence = sentenceFor(error);
    return sentence.isEmpty() ? system : sentence + u" ("_s + system + u')';
}

} // namespace velmora
