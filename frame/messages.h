// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The message boxes of the programs. Every box goes through one MessageService: the real one shows
// a modal QMessageBox, a RecordingMessageService (recordingservices.h) records the box and answers
// from a script, so that no test waits on a modal box.

#include <QList>
#include <QString>
#include <memory>

class QMessageBox;
class QWidget;

namespace velmora {

// Which routine asked for the box.
enum class MessageKind {
    Informazione, // MsgInformazione
    Attenzione,   // MsgAttenzione
    Domanda,      // MsgDomanda
    Semplice,     // MsgSemplice, and the plain messages of the windows
    Errore        // the standard error box of the event-handler guard and of start-up
};

enum class MessageIcon { None, Information, Warning, Question, Critical };

enum class MessageButtons {
    Ok,   // one button "OK"
    YesNo // "Sì" and "No", "Sì" the default
};

struct MessageBoxRequest
{
    MessageKind kind = MessageKind::Semplice;
    QString caption;
    QString text;
    MessageIcon icon = MessageIcon::None;
    MessageButtons buttons = MessageButtons::Ok;

    friend bool operator==(const MessageBoxRequest &, const MessageBoxRequest &) = default;
};

class MessageService
{
public:
    virtual ~MessageService() = default;
    // Shows the box and returns when it is closed: true when the user chose Yes (or OK).
    virtual bool show(const MessageBoxRequest &request) = 0;
};

// Modal QMessageBoxes over the active window.
class QMessageBoxService : public MessageService
{
public:
    bool show(const MessageBoxRequest &request) override;

    // The box as show() would run it, not yet shown.
    static std::unique_ptr<QMessageBox> createBox(const MessageBoxRequest &request,
                                                  QWidget *parent = nullptr);
};

// The service in use; the QMessageBoxService until another is installed.
MessageService &messageService();
// Installs a service (not owned; it must outlive its use); nullptr puts the real one back.
// Returns the one installed before, nullptr when that was the real one.
MessageService *setMessageService(MessageService *service);

// Caption "Informazione", information icon, OK.
void MsgInformazione(const QString &text);
// Caption "Attenzione", warning icon, OK.
void MsgAttenzione(const QString &text);
// Application title as caption, question icon, Sì and No with Sì the default; true for Sì.
bool MsgDomanda(const QString &text);
// Application title as caption, no icon, OK.
void MsgSemplice(const QString &text);

// The standard error box: the text with a full stop added when it lacks one, the application
// title as caption, the error icon, OK.
void showErrorBox(const QString &errorText);
// "Tabella chiusa" -> "Tabella chiusa."; a text that ends with a full stop, or is empty, stays.
QString withFullStop(const QString &text);

} // namespace velmora
