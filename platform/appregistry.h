// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <memory>

namespace velmora {

// Finds a running program of the same user by its application title.
//
// Each publishing process keeps one entry file in a private folder, holding its title (UTF-8),
// and holds an exclusive flock() on it for as long as it publishes. A process that dies, however
// it dies, loses the lock with its descriptors, so an entry whose lock can be taken is stale: it
// is ignored and removed. Several processes may publish the same title; the title is found while
// any of them lives.
//
// flock() and not fcntl() locks: fcntl locks belong to the process, so a process could take the
// lock on its own entry and judge it stale. flock locks belong to the open file description, so a
// probe through a fresh open() conflicts with the holder, in the same process too. (flock on a
// network file system may be emulated with fcntl locks; the folder is a local runtime folder.)
//
// Folder: $VELMORA_RUNTIME_DIR/applications when that variable is set; else
// $XDG_RUNTIME_DIR/velmora/applications when XDG_RUNTIME_DIR is a folder of ours with mode 0700;
// else /tmp/velmora-<uid>/applications. Missing folders are created with mode 0700. A folder that
// is a symbolic link, belongs to another user or is open to other users is refused, never
// repaired: publish() then throws Error and isRunning() finds nothing.
class ApplicationRegistry
{
public:
    // The entry of one published title. Destroying it withdraws the title. Its descriptors are
    // close-on-exec, so programs started meanwhile do not keep the entry alive.
    class Publication
    {
    public:
        ~Publication();
        Publication(const Publication &) = delete;
        Publication &operator=(const Publication &) = delete;

        const QString &title() const { return m_title; }

    private:
        friend class ApplicationRegistry;
        Publication(int folderDescriptor, int entryDescriptor, QByteArray entryName, QString title);

        int m_folderDescriptor;
        int m_entryDescriptor;
        QByteArray m_entryName;
        QString m_title;
    };

    // The registry in the default folder (see above), chosen now.
    ApplicationRegistry();
    // The registry in this folder; only the folder itself is created and checked.
    explicit ApplicationRegistry(const QString &folder);

    // The default folder for the current environment and user; nothing is created.
    static QString defaultFolder();

    const QString &folder() const { return m_folder; }

    // Publishes the title until the returned object is destroyed. Throws Error when the folder
    // cannot be used or the entry cannot be written.
    std::unique_ptr<Publication> publish(const QString &title) const;

    // True when a live process publishes exactly this title (case and every character count).
    // Removes the stale entries it meets. False when the folder does not exist or is refused.
    bool isRunning(const QString &title) const;

    // True when the live entry of exactly this process publishes exactly this title; what
    // another process publishes does not count, even under the same title. Removes the stale
    // entries it meets, like isRunning(). False for a process id <= 0.
    bool isPublishedBy(const QString &title, qint64 processId) const;

private:
    enum class MissingFolders { Create, Fail };

    // The open, checked folder (close-on-exec), or -1 with a readable reason.
    int openFolder(MissingFolders missing, QString *reason) const;
    // True when a live entry whose name starts with namePrefix publishes the title (an empty
    // prefix takes every entry). Probes every entry, so that abandoned ones are swept.
    bool isPublishedUnder(const QString &title, QByteArrayView namePrefix) const;

    QString m_folder;
    QString m_trustedParent;  // opened as it is: the caller's or the system's folder
    QStringList m_ownFolders; // below the trusted parent, each created and checked by us
};

} // namespace velmora
