// SPDX-License-Identifier: GPL-3.0-or-later
// The message boxes, the standard error box and the event-handler guard.
#include "application.h"
#include "errors.h"
#include "handlerguard.h"
#include "messages.h"
#include "recordingservices.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <functional>
#include <stdexcept>

using namespace Qt::StringLiterals;
using namespace velmora;

// Checks that the message routines send the expected request to a recording service, that a real
// QMessageBox is built from such a request as asked, and that the event guard turns exceptions
// into boxes and return values. A slot ending in _data fills a table, and Qt Test runs the slot of
// the same name once for each row. Tests that show boxes create their own recorder first, so
// requests and scripted answers do not carry over between rows. The application title set at the
// start is shared state: later rows expect it as a caption. The metatype declaration lets a
// request travel through those tables.
Q_DECLARE_METATYPE(velmora::MessageBoxRequest)

class tst_FrameMessages : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void routines_data();
    void routines();
    void questionAnswersFromScript();
    void unscriptedQuestionAnswersNo();

    void realBox_data();
    void realBox();

    void withFullStop_data();
    void withFullStop();

    void guard_data();
    void guard();
    void guardedSlotTakesSignalArguments();
};

void tst_FrameMessages::initTestCase()
{
    // This title comes back as the caption of the question, plain and error boxes, so the rows
    // below and the check in guard() change with it.
    setApplicationTitle(u"Causali di prova"_s);
    // realBox() expects the button text "&Sì", which comes from Qt's own Italian translation. A
    // failure in this function makes Qt Test skip the test functions, so a missing translation
    // shows up once, here.
    QVERIFY2(loadQtTranslations(), "qtbase_it is not installed");
}

void tst_FrameMessages::routines_data()
{
    // A row carries the call itself. The lambdas are wrapped in std::function explicitly because
    // the type streamed into a row must be exactly the column's type.
    QTest::addColumn<std::function<void()>>("routine");
    QTest::addColumn<MessageBoxRequest>("expected");

    const QString text = u"Questo Codice esiste già"_s;
    // The text is captured by value: the row runs after this function has returned, when the local
    // string is gone.
    QTest::newRow("MsgInformazione")
        << std::function<void()>([text] { MsgInformazione(text); })
        << MessageBoxRequest{MessageKind::Informazione, u"Informazione"_s, text,
                             MessageIcon::Information, MessageButtons::Ok};
    QTest::newRow("MsgAttenzione")
        << std::function<void()>([text] { MsgAttenzione(text); })
        << MessageBoxRequest{MessageKind::Attenzione, u"Attenzione"_s, text, MessageIcon::Warning,
                             MessageButtons::Ok};
    // The wrapper returns void, so the answer is dropped; this row checks the request alone. The
    // caption is the application title, not a fixed word as in the two rows above.
    QTest::newRow("MsgDomanda") << std::function<void()>([text] { MsgDomanda(text); })
                                << MessageBoxRequest{MessageKind::Domanda, u"Causali di prova"_s,
                                                     text, MessageIcon::Question,
                                                     MessageButtons::YesNo};
    QTest::newRow("MsgSemplice") << std::function<void()>([text] { MsgSemplice(text); })
                                 << MessageBoxRequest{MessageKind::Semplice, u"Causali di prova"_s,
                                                      text, MessageIcon::None, MessageButtons::Ok};
    QTest::newRow("error box adds the full stop")
        << std::function<void()>([] { showErrorBox(u"Tabella non trovata"_s); })
        << MessageBoxRequest{MessageKind::Errore, u"Causali di prova"_s, u"Tabella non trovata."_s,
                             MessageIcon::Critical, MessageButtons::Ok};
}

void tst_FrameMessages::routines()
{
    QFETCH(std::function<void()>, routine);
    QFETCH(MessageBoxRequest, expected);

    FrameServicesRecorder recorder;
    // The spy must exist before the routine runs, since it records just the emissions that follow
    // its creation.
    QSignalSpy shown(&recorder.messages, &RecordingMessageService::shown);
    routine();
    // Comparing the whole list catches a second box as well as a wrong field.
    QCOMPARE(recorder.messages.requests(), QList<MessageBoxRequest>{expected});
    QCOMPARE(shown.size(), 1);
}

void tst_FrameMessages::questionAnswersFromScript()
{
    FrameServicesRecorder recorder;
    // Answers are used in the order they are queued: the first question gets Yes, the second No.
    // Both came from the script, so the count of unanswered questions stays 0.
    recorder.messages.answerNext(true);
    recorder.messages.answerNext(false);
    QVERIFY(MsgDomanda(u"Confermi l'eliminazione di questa causale?"_s));
    QVERIFY(!MsgDomanda(u"Confermi l'eliminazione di questa causale?"_s));
    QCOMPARE(recorder.messages.unansweredQuestions(), 0);
    QCOMPARE(recorder.messages.requests().size(), 2);
}

void tst_FrameMessages::unscriptedQuestionAnswersNo()
{
    FrameServicesRecorder recorder;
    // With nothing queued the question returns at once with No, and the recorder counts it, so a
    // test can notice a question it did not plan for.
    QVERIFY(!MsgDomanda(u"Confermi?"_s));
    QCOMPARE(recorder.messages.unansweredQuestions(), 1);
}

void tst_FrameMessages::realBox_data()
{
    QTest::addColumn<MessageBoxRequest>("request");
    QTest::addColumn<QMessageBox::Icon>("icon");
    QTest::addColumn<QStringList>("buttonTexts");
    QTest::addColumn<QString>("defaultButton");

    QTest::newRow("question: Sì and No, Sì the default")
        << MessageBoxRequest{MessageKind::Domanda, u"Quilmar"_s, u"Confermi?"_s,
                             MessageIcon::Question, MessageButtons::YesNo}
        << QMessageBox::Question << QStringList{u"&Sì"_s, u"&No"_s} << u"&Sì"_s;
    QTest::newRow("information: OK")
        << MessageBoxRequest{MessageKind::Informazione, u"Informazione"_s, u"Fatto"_s,
                             MessageIcon::Information, MessageButtons::Ok}
        << QMessageBox::Information << QStringList{u"OK"_s} << u"OK"_s;
    QTest::newRow("plain: no icon")
        << MessageBoxRequest{MessageKind::Semplice, u"Quilmar"_s, u"Fatto"_s, MessageIcon::None,
                             MessageButtons::Ok}
        << QMessageBox::NoIcon << QStringList{u"OK"_s} << u"OK"_s;
    QTest::newRow("error: error icon")
        << MessageBoxRequest{MessageKind::Errore, u"Quilmar"_s, u"Errore."_s, MessageIcon::Critical,
                             MessageButtons::Ok}
        << QMessageBox::Critical << QStringList{u"OK"_s} << u"OK"_s;
}

void tst_FrameMessages::realBox()
{
    QFETCH(MessageBoxRequest, request);
    QFETCH(QMessageBox::Icon, icon);
    QFETCH(QStringList, buttonTexts);
    QFETCH(QString, defaultButton);

    // The box is built and inspected without exec(), which would wait for a user.
    const auto box = QMessageBoxService::createBox(request);
    QCOMPARE(box->windowTitle(), request.caption);
    QCOMPARE(box->text(), request.text);
    QCOMPARE(box->icon(), icon);
    QStringList texts;
    const QList<QAbstractButton *> buttons = box->buttons();
    for (QAbstractButton *button : buttons)
        texts.append(button->text());
    // Sorting both sides compares which buttons exist, not their order: {&Sì, &No} becomes {&No,
    // &Sì} on either side.
    texts.sort();
    buttonTexts.sort();
    QCOMPARE(texts, buttonTexts);
    // defaultButton() is null when no default was set, and the next line dereferences it.
    QVERIFY(box->defaultButton());
    QCOMPARE(box->defaultButton()->text(), defaultButton);
}

void tst_FrameMessages::withFullStop_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("without") << u"Tabella chiusa"_s << u"Tabella chiusa."_s;
    QTest::newRow("with") << u"Tabella chiusa."_s << u"Tabella chiusa."_s;
    // A full stop is the one ending this table accepts as it is: "Errore!" still gains one and
    // becomes "Errore!.".
    QTest::newRow("exclamation mark") << u"Errore!"_s << u"Errore!."_s;
    // Empty text stays empty instead of turning into a lone full stop.
    QTest::newRow("empty") << QString() << QString();
}

void tst_FrameMessages::withFullStop()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    // The namespace is needed because the unqualified name would find this slot, which takes no
    // argument.
    QCOMPARE(velmora::withFullStop(text), expected);
}

void tst_FrameMessages::guard_data()
{
    QTest::addColumn<std::function<void()>>("handler");
    QTest::addColumn<bool>("completed");
    QTest::addColumn<QStringList>("errorBoxes");

    QTest::newRow("runs to its end") << std::function<void()>([] {}) << true << QStringList();
    // Abort ends the handler without a box, yet the guard still reports that it did not complete.
    QTest::newRow("Abort: silent")
        << std::function<void()>([] { throw Abort(); }) << false << QStringList();
    QTest::newRow("Error: error box")
        << std::function<void()>([] { throw Error(u"Chiave duplicata"_s); }) << false
        << QStringList{u"Chiave duplicata."_s};
    QTest::newRow("std::exception: error box")
        << std::function<void()>([] { throw std::runtime_error("disk full"); }) << false
        << QStringList{u"disk full."_s};
}

void tst_FrameMessages::guard()
{
    QFETCH(std::function<void()>, handler);
    QFETCH(bool, completed);
    QFETCH(QStringList, errorBoxes);

    FrameServicesRecorder recorder;
    QCOMPARE(guardEvent(handler), completed);
    // The texts are collected and compared as a list, so the rows without a box compare two empty
    // lists and skip the checks in the loop.
    QStringList shown;
    for (const MessageBoxRequest &request : recorder.messages.requests()) {
        QCOMPARE(request.kind, MessageKind::Errore);
        QCOMPARE(request.caption, u"Causali di prova"_s);
        QCOMPARE(request.icon, MessageIcon::Critical);
        shown.append(request.text);
    }
    QCOMPARE(shown, errorBoxes);
}

void tst_FrameMessages::guardedSlotTakesSignalArguments()
{
    FrameServicesRecorder recorder;
    QPushButton button;
    QList<bool> received;
    // The wrapper hands on the signal's argument. The second connection wraps a lambda without
    // parameters, so both shapes must be accepted by connect().
    connect(&button, &QPushButton::clicked, &button,
            guarded([&received](bool checked) { received.append(checked); }));
    connect(&button, &QPushButton::clicked, &button,
            guarded([] { throw Error(u"Non ammesso"_s); }));
    // click() emits synchronously, so both slots have run when it returns. The button is not
    // checkable, hence the false; the Error from the second slot must end in a box instead of
    // unwinding through the emission.
    button.click();
    QCOMPARE(received, QList<bool>{false});
    QCOMPARE(recorder.messages.requests().size(), 1);
    QCOMPARE(recorder.messages.last().text, u"Non ammesso."_s);
}

QTEST_MAIN(tst_FrameMessages)
#include "tst_frame_messages.moc"
