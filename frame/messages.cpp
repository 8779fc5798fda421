// SPDX-License-Identifier: GPL-3.0-or-later
#include "messages.h"

#include "application.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <utility>

using namespace Qt::StringLiterals;

namespace velmora {

namespace {

// Turns each message into a request and passes it to whichever service is installed. The Msg
// functions and showErrorBox choose kind, caption, icon and buttons, then meet in showBox, which
// asks messageService() each time, so a replacement service takes effect with the next box.
// Without one, QMessageBoxService builds a modal box, runs it and turns the clicked button into a
// bool. The installed pointer is a plain static without a lock.
MessageService *&installedService()
{
    static MessageService *service = nullptr;
    return service;
}

QMessageBox::Icon boxIcon(MessageIcon icon)
{
    switch (icon) {
    case MessageIcon::Information:
        return QMessageBox::Information;
    case MessageIcon::Warning:
        return QMessageBox::Warning;
    case MessageIcon::Question:
        return QMessageBox::Question;
    case MessageIcon::Critical:
        return QMessageBox::Critical;
    case MessageIcon::None:
        break;
    }
    return QMessageBox::NoIcon;
}

bool showBox(MessageKind kind, const QString &caption, const QString &text, MessageIcon icon,
             MessageButtons buttons)
{
    return messageService().show({kind, caption, text, icon, buttons});
}

} // namespace

bool QMessageBoxService::show(const MessageBoxRequest &request)
{
    // With no active window the parent is null and the box stands alone.
    const std::unique_ptr<QMessageBox> box = createBox(request, QApplication::activeWindow());
    box->exec();
    // Escape or the window button counts as a click on No, the escape button, so only Yes gives
    // true.
    if (request.buttons == MessageButtons::YesNo)
        return box->clickedButton() == box->button(QMessageBox::Yes);
    // An OK box gives true however it is closed.
    return true;
}

std::unique_ptr<QMessageBox> QMessageBoxService::createBox(const MessageBoxRequest &request,
                                                           QWidget *parent)
{
    auto box = std::make_unique<QMessageBox>(parent);
    box->setWindowTitle(request.caption);
    box->setText(request.text);
    // Texts are shown as written, never as rich text.
    box->setTextFormat(Qt::PlainText);
    box->setIcon(boxIcon(request.icon));
    box->setWindowModality(Qt::ApplicationModal);
    if (request.buttons == MessageButtons::YesNo) {
        box->setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box->setDefaultButton(QMessageBox::Yes);
        // Closing the box by its window button or Escape answers No.
        box->setEscapeButton(QMessageBox::No);
    } else {
        box->setStandardButtons(QMessageBox::Ok);
        box->setDefaultButton(QMessageBox::Ok);
        // The system's OK reads the same in every language of the suite.
        box->button(QMessageBox::Ok)->setText(u"OK"_s);
    }
    return box;
}

MessageService &messageService()
{
    // Built on the first call, and used whenever the installed pointer is null.
    static QMessageBoxService realService;
    MessageService *service = installedService();
    return service ? *service : realService;
}

MessageService *setMessageService(MessageService *service)
{
    // The old pointer comes back so that a caller can restore it: installing a recorder over the
    // built-in service returns null, and passing that null later brings the built-in one back.
    return std::exchange(installedService(), service);
}

void MsgInformazione(const QString &text)
{
    showBox(MessageKind::Informazione, u"Informazione"_s, text, MessageIcon::Information,
            MessageButtons::Ok);
}

void MsgAttenzione(const QString &text)
{
    showBox(MessageKind::Attenzione, u"Attenzione"_s, text, MessageIcon::Warning,
            MessageButtons::Ok);
}

bool MsgDomanda(const QString &text)
{
    return showBox(MessageKind::Domanda, applicationTitle(), text, MessageIcon::Question,
                   MessageButtons::YesNo);
}

void MsgSemplice(const QString &text)
{
    showBox(MessageKind::Semplice, applicationTitle(), text, MessageIcon::None, MessageButtons::Ok);
}

void showErrorBox(const QString &errorText)
{
    showBox(MessageKind::Errore, applicationTitle(), withFullStop(errorText), MessageIcon::Critical,
            MessageButtons::Ok);
}

QString withFullStop(const QString &text)
{
    // Only the last character counts: "Errore 5" gains a stop, while "Attendere..." stays.
    if (text.isEmpty() || text.endsWith(u'.'))
        return text;
    return text + u'.';
}

} // namespace velmora
