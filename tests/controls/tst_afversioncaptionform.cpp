// SPDX-License-Identifier: GPL-3.0-or-later
// The version caption on real program files built with version information (and on files
// without any): composing, the setter chain, LangCharset and every failure text.

#include "afversioncaptionform.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

using namespace Qt::StringLiterals;
using velmora::TAFVersionCaptionForm;

namespace {

// Set as the window title before the caption component is built, so it becomes the base caption.
// It is also the expected title wherever no version may be shown.
const QString designedCaption = u"Causali Mastrino"_s;

// The main version-carrying file. CAPTION_FIXTURE must expand to a quoted string, because
// QStringLiteral accepts only a literal.
QString fixture()
{
    return QStringLiteral(CAPTION_FIXTURE);
}

// A window with its designed caption, then its version caption with the windows' settings,
// applied in the order the form gives them.
struct CaptionWindow
{
    QWidget window;
    // Owned by the window through Qt's parent-child rule and destroyed with it, so nothing here
    // deletes it.
    TAFVersionCaptionForm *fv = nullptr;

    // With false the component keeps the state its constructor gave it, which is how the defaults
    // are tested.
    explicit CaptionWindow(bool windowsSettings = true)
    {
        // The title has to come before the component is constructed, because the base caption is
        // recorded in its constructor and later titles are not taken up.
        window.setWindowTitle(designedCaption);
        fv = new TAFVersionCaptionForm(&window);
        fv->setObjectName(u"fv"_s);
        if (!windowsSettings)
            return;
        fv->setVersionResource(TAFVersionCaptionForm::vrFileVersion);
        fv->setVersionResourceKey(u"FileVersion"_s);
        // The prefix comes after the resource and the key, since setting either of those can
        // replace it: vrProductName, for example, brings "Nome Prodotto:" with it.
        fv->setInfoPrefix(u"Vers."_s);
        fv->setShowInfoPrefix(true);
        // "-1" asks for the value to be taken from the program file's translation list. Tests that
        // use another file therefore choose it before they build this window.
        fv->setLangCharset(u"-1"_s);
        fv->setShowParentheses(true);
    }

    QString caption() const { return window.windowTitle(); }
};

} // namespace

// Qt Test runs each private slot as a test, except init(), cleanupTestCase() and the _data()
// functions. A _data() function supplies the rows for the test of the same name, which runs once
// per row.
class tst_AFVersionCaptionForm : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanupTestCase();

    void windowsSettingsAppendVersion();
    void repeatedUpdatesKeepTheCaption();
    void fileWithoutVersionKeepsDesignedCaption_data();
    void fileWithoutVersionKeepsDesignedCaption();
    void constructionSetsDefaultsAndRecordsCaption();
    void langCharsetIsResolvedFromFirstTranslation();
    void foreignStringTableNeedsItsLangCharset();
    void missingTranslationListLeavesLangCharset();
    void prefixAndParentheses_data();
    void prefixAndParentheses();
    void angleBracketInPrefixSuppressesVersion();
    void flags_data();
    void flags();
    void everyResourceReadsItsString_data();
    void everyResourceReadsItsString();
    void setterChain();
};

void tst_AFVersionCaptionForm::init()
{
    // The path is static and so shared by all components. Resetting it before each test and each
    // data row keeps a file chosen by one test from reaching the next.
    TAFVersionCaptionForm::setProgramFilePathForTesting(fixture());
}

void tst_AFVersionCaptionForm::cleanupTestCase()
{
    // An empty path means the running program itself.
    TAFVersionCaptionForm::setProgramFilePathForTesting(QString());
}

void tst_AFVersionCaptionForm::windowsSettingsAppendVersion()
{
    CaptionWindow form;
    auto *fv = form.window.findChild<TAFVersionCaptionForm *>(u"fv"_s);
    QVERIFY(fv);
    QCOMPARE(form.caption(), designedCaption); // only UpdateCaption touches the caption

    fv->UpdateCaption();

    QCOMPARE(form.caption(), u"Causali Mastrino (Vers. 1.0.2.2)"_s);
}

void tst_AFVersionCaptionForm::repeatedUpdatesKeepTheCaption()
{
    CaptionWindow form;
    form.fv->UpdateCaption();
    const QString first = form.caption();
    form.fv->UpdateCaption();
    form.fv->UpdateCaption();
    QCOMPARE(form.caption(), first);
}

void tst_AFVersionCaptionForm::fileWithoutVersionKeepsDesignedCaption_data()
{
    QTest::addColumn<QString>("fileName"); // empty: the running program itself

    QTest::newRow("running program (the test, built without version information)") << QString();
    QTest::newRow("text file") << u"notes.txt"_s;
    QTest::newRow("missing file") << u"missing.exe"_s;
}

void tst_AFVersionCaptionForm::fileWithoutVersionKeepsDesignedCaption()
{
    QFETCH(QString, fileName);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QString path;
    // For the empty name the path stays empty, which selects the running program. "missing.exe"
    // gets a path but is never created.
    if (!fileName.isEmpty()) {
        path = folder.filePath(fileName);
        if (fileName.endsWith(u".txt")) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // The text looks like a version but is no version resource, so it must not be picked
            // up. The QFile closes at the end of this block, before the component reads the file.
            file.write("FileVersion 1.0.2.2\n");
        }
    }
    TAFVersionCaptionForm::setProgramFilePathForTesting(path);

    CaptionWindow form;
    form.fv->UpdateCaption();

    QCOMPARE(form.caption(), designedCaption);
    // The failure text is still composed with prefix and parentheses in versionText(); only the
    // window title leaves it out.
    QCOMPARE(form.fv->versionText(), u"(Vers. < No Data Available >)"_s);
}

void tst_AFVersionCaptionForm::constructionSetsDefaultsAndRecordsCaption()
{
    CaptionWindow form(false);
    QCOMPARE(form.fv->parent(), &form.window);
    QCOMPARE(form.fv->versionResource(), TAFVersionCaptionForm::vrFileVersion);
    QCOMPARE(form.fv->versionResourceKey(), u"FileVersion"_s);
    QCOMPARE(form.fv->infoPrefix(), u"Versione File:"_s);
    QVERIFY(form.fv->showInfoPrefix());
    QVERIFY(!form.fv->showParentheses());
    QCOMPARE(form.fv->baseCaption(), designedCaption);

    // A caption set later is not the base: the version goes after the designed one.
    form.window.setWindowTitle(u"Altro"_s);
    form.fv->UpdateCaption();
    // "Altro" is overwritten by the base caption plus the version. The default prefix is used,
    // without parentheses.
    QCOMPARE(form.caption(), u"Causali Mastrino Versione File: 1.0.2.2"_s);
}

void tst_AFVersionCaptionForm::langCharsetIsResolvedFromFirstTranslation()
{
    CaptionWindow form;
    form.fv->UpdateCaption();
    // The "-1" given by CaptionWindow has been replaced by the value found in the file.
    QCOMPARE(form.fv->langCharset(), u"041004E4"_s);

    // Set back to "-1", it is resolved again at once, from the file read now.
    TAFVersionCaptionForm::setProgramFilePathForTesting(
        QStringLiteral(CAPTION_FIXTURE_FOREIGN_TABLE));
    form.fv->setLangCharset(u"-1"_s);
    // No UpdateCaption() is needed in between: the setter itself resolves "-1".
    QCOMPARE(form.fv->langCharset(), u"040904B0"_s);
}

void tst_AFVersionCaptionForm::foreignStringTableNeedsItsLangCharset()
{
    // This file's translation list leads to 040904B0, but its strings are found under 041004E4.
    // Resolving succeeds, and then the lookup of the string fails.
    TAFVersionCaptionForm::setProgramFilePathForTesting(
        QStringLiteral(CAPTION_FIXTURE_FOREIGN_TABLE));
    CaptionWindow form;
    form.fv->UpdateCaption();
    QCOMPARE(form.caption(), designedCaption);
    QCOMPARE(form.fv->versionText(), u"(Vers. < Error retrieving version info >)"_s);

    // An explicit value is used as given, so the strings become reachable although the translation
    // list names another table.
    form.fv->setLangCharset(u"041004E4"_s);
    form.fv->UpdateCaption();
    QCOMPARE(form.caption(), u"Causali Mastrino (Vers. 1.0.1.0)"_s);
}

void tst_AFVersionCaptionForm::missingTranslationListLeavesLangCharset()
{
    // A copy of the fixture whose translation list is renamed in place ("Translatiox"): every
    // length in the block stays right, but "\VarFileInfo\Translation" is not found.
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath(u"caption_fixture_without_translation"_s);
    QFile original(fixture());
    QVERIFY(original.open(QIODevice::ReadOnly));
    QByteArray bytes = original.readAll();
    const QString key = u"Translation"_s;
    // Version resources hold their keys as UTF-16, two bytes per character here, so the 11
    // characters of "Translation" make a 22-byte pattern.
    const QByteArray keyUtf16(reinterpret_cast<const char *>(key.utf16()), key.size() * 2);
    const qsizetype at = bytes.indexOf(keyUtf16);
    // indexOf() gives -1 when the key is absent, and the write below would then hit an unrelated
    // byte.
    QVERIFY(at >= 0);
    // Offset 22 - 2 = 20 is the low byte of the last character, so 'n' becomes 'x' while its zero
    // high byte and the file size stay the same.
    bytes[at + keyUtf16.size() - 2] = 'x';
    QFile copy(path);
    QVERIFY(copy.open(QIODevice::WriteOnly));
    QCOMPARE(copy.write(bytes), bytes.size());
    // Closing flushes the buffered bytes, so the component reads a complete file.
    copy.close();
    TAFVersionCaptionForm::setProgramFilePathForTesting(path);

    CaptionWindow form;
    form.fv->UpdateCaption();
    QCOMPARE(form.fv->versionText(), u"(Vers. < Error retrieving translation info >)"_s);
    // A failed resolution leaves "-1" in place instead of an empty or partial value.
    QCOMPARE(form.fv->langCharset(), u"-1"_s);
    QCOMPARE(form.caption(), designedCaption);

    // The string table itself is untouched, so naming it directly avoids the need for the
    // translation list.
    form.fv->setLangCharset(u"041004E4"_s);
    form.fv->UpdateCaption();
    QCOMPARE(form.caption(), u"Causali Mastrino (Vers. 1.0.2.2)"_s);
}

void tst_AFVersionCaptionForm::prefixAndParentheses_data()
{
    QTest::addColumn<bool>("showInfoPrefix");
    QTest::addColumn<bool>("showParentheses");
    QTest::addColumn<QString>("caption");

    QTest::newRow("both") << true << true << u"Causali Mastrino (Vers. 1.0.2.2)"_s;
    QTest::newRow("parentheses only") << false << true << u"Causali Mastrino (1.0.2.2)"_s;
    QTest::newRow("prefix only") << true << false << u"Causali Mastrino Vers. 1.0.2.2"_s;
    QTest::newRow("neither") << false << false << u"Causali Mastrino 1.0.2.2"_s;
}

void tst_AFVersionCaptionForm::prefixAndParentheses()
{
    QFETCH(bool, showInfoPrefix);
    QFETCH(bool, showParentheses);
    QFETCH(QString, caption);

    CaptionWindow form;
    form.fv->setShowInfoPrefix(showInfoPrefix);
    form.fv->setShowParentheses(showParentheses);
    form.fv->UpdateCaption();
    QCOMPARE(form.caption(), caption);
}

void tst_AFVersionCaptionForm::angleBracketInPrefixSuppressesVersion()
{
    CaptionWindow form;
    form.fv->setInfoPrefix(u"<Vers.>"_s);
    form.fv->UpdateCaption();
    // The version was read correctly, yet the title stays bare: the bracket in the prefix is
    // enough to have the text treated like a failure text such as "< No Data Available >".
    QCOMPARE(form.fv->versionText(), u"(<Vers.> 1.0.2.2)"_s);
    QCOMPARE(form.caption(), designedCaption);
}

void tst_AFVersionCaptionForm::flags_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("caption");

    // No flags is a valid result, not a failure: the list is empty, and the space after the prefix
    // remains before the closing parenthesis.
    QTest::newRow("no flag set") << fixture() << u"Causali Mastrino (Flags: )"_s;
    QTest::newRow("two flags") << QStringLiteral(CAPTION_FIXTURE_TWO_FLAGS)
                               << u"Causali Mastrino (Flags: Pre-Release Build, Private Build)"_s;
    QTest::newRow("every flag") << QStringLiteral(CAPTION_FIXTURE_ALL_FLAGS)
                                << u"Causali Mastrino (Flags: Debug Build, Pre-Release Build, "
                                   u"Patched Build, Private Build, InfoInferred, Special Build)"_s;
}

void tst_AFVersionCaptionForm::flags()
{
    QFETCH(QString, file);
    QFETCH(QString, caption);

    TAFVersionCaptionForm::setProgramFilePathForTesting(file);
    CaptionWindow form;
    // This replaces both the key and the "Vers." prefix set by CaptionWindow, hence "Flags:" in
    // the expected captions.
    form.fv->setVersionResource(TAFVersionCaptionForm::vrFlags);
    QCOMPARE(form.fv->versionResourceKey(), u"Flags"_s);
    form.fv->UpdateCaption();
    QCOMPARE(form.caption(), caption);
}

void tst_AFVersionCaptionForm::everyResourceReadsItsString_data()
{
    QTest::addColumn<int>("resource");
    QTest::addColumn<QString>("caption");

    using Form = TAFVersionCaptionForm;
    // Each row is named after the resource's key. The enum value travels as an int, matching the
    // column type, and is cast back in the test.
    const auto row = [](Form::TAFVersionResources resource, const QString &caption) {
        QTest::newRow(qPrintable(Form::keyOf(resource))) << int(resource) << caption;
    };
    // Values as the fixture's build declares them (tests/controls/CMakeLists.txt).
    row(Form::vrCompanyName, u"Causali Mastrino (Realizzazione: Velmora)"_s);
    row(Form::vrFileDescription, designedCaption); // declared empty: "< No Version Info >"
    // Choosing the resource that is already set still restores its default prefix, so "Vers."
    // gives way to "Versione File:".
    row(Form::vrFileVersion, u"Causali Mastrino (Versione File: 1.0.2.2)"_s);
    row(Form::vrInternalName, u"Causali Mastrino (Nome Interno: caption_fixture)"_s);
    row(Form::vrLegalCopyright, u"Causali Mastrino (Copyright: Copyright © Velmora)"_s);
    row(Form::vrOriginalFilename, u"Causali Mastrino (Nome File Originale: caption_fixture)"_s);
    row(Form::vrProductName, u"Causali Mastrino (Nome Prodotto: Velmora)"_s);
    row(Form::vrProducTAFVersion, u"Causali Mastrino (Versione Prodotto: 1.0.2.2)"_s);
    row(Form::vrComments, u"Causali Mastrino (Commenti: Prova della didascalia)"_s);
}

void tst_AFVersionCaptionForm::everyResourceReadsItsString()
{
    QFETCH(int, resource);
    QFETCH(QString, caption);

    CaptionWindow form;
    form.fv->setVersionResource(TAFVersionCaptionForm::TAFVersionResources(resource));
    form.fv->UpdateCaption();
    QCOMPARE(form.caption(), caption);
}

void tst_AFVersionCaptionForm::setterChain()
{
    CaptionWindow form;
    form.fv->setVersionResource(TAFVersionCaptionForm::vrProductName);
    QCOMPARE(form.fv->versionResourceKey(), u"ProductName"_s);
    QCOMPARE(form.fv->infoPrefix(), u"Nome Prodotto:"_s);

    // A key set directly becomes the prefix as it stands, without a colon, whereas a resource
    // brings its own label.
    form.fv->setVersionResourceKey(u"Comments"_s);
    QCOMPARE(form.fv->infoPrefix(), u"Comments"_s);
    form.fv->UpdateCaption();
    QCOMPARE(form.caption(), u"Causali Mastrino (Comments Prova della didascalia)"_s);

    // An unchanged key does nothing, so the prefix set since stays.
    form.fv->setInfoPrefix(u"Note:"_s);
    form.fv->setVersionResourceKey(u"Comments"_s);
    QCOMPARE(form.fv->infoPrefix(), u"Note:"_s);

    // A key the string table does not hold.
    form.fv->setVersionResourceKey(u"PrivateBuild"_s);
    form.fv->UpdateCaption();
    // The failure text is the same as for a wrong LangCharset, since in both cases the string is
    // not found. The new key has again replaced "Note:" as prefix.
    QCOMPARE(form.fv->versionText(), u"(PrivateBuild < Error retrieving version info >)"_s);
    QCOMPARE(form.caption(), designedCaption);
}

// The tests create a QWidget, which needs the QApplication that QTEST_MAIN sets up when Qt Widgets
// is in use.
QTEST_MAIN(tst_AFVersionCaptionForm)
#include "tst_afversioncaptionform.moc"
