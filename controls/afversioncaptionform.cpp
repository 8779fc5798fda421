// SPDX-License-Identifier: GPL-3.0-or-later
#include "afversioncaptionform.h"

#include "versioninfo.h"

#include <QCoreApplication>
#include <QWidget>
#include <QtEndian>

using namespace Qt::StringLiterals;

namespace velmora {

namespace {

// Offset of the file-flags word in the fixed file information: after the signature, the
// structure version, the file and product versions (two words each) and the flags mask.
constexpr qsizetype fileFlagsOffset = 7 * 4;

// One path shared by all instances, created on first use and returned by reference so that the
// setter can write to it.
QString &programFilePathOverride()
{
    static QString path;
    return path;
}

// The "<" in this text and the three below is what UpdateCaption() looks for to leave the caption
// alone; keep it when rewording them.
QString noDataAvailable()
{
    return u"< No Data Available >"_s;
}

QString errorRetrievingVersionInfo()
{
    return u"< Error retrieving version info >"_s;
}

QString errorRetrievingTranslationInfo()
{
    return u"< Error retrieving translation info >"_s;
}

QString noVersionInfo()
{
    return u"< No Version Info >"_s;
}

} // namespace

// Except for "Flags", the keys are names looked up in the file's string table, so they must not be
// translated; the labels below are for display. A value outside the enumeration gives an empty
// string.
QString TAFVersionCaptionForm::keyOf(TAFVersionResources resource)
{
    switch (resource) {
    case vrCompanyName:
        return u"CompanyName"_s;
    case vrFileDescription:
        return u"FileDescription"_s;
    case vrFileVersion:
        return u"FileVersion"_s;
    case vrInternalName:
        return u"InternalName"_s;
    case vrLegalCopyright:
        return u"LegalCopyright"_s;
    case vrOriginalFilename:
        return u"OriginalFilename"_s;
    case vrProductName:
        return u"ProductName"_s;
    case vrProducTAFVersion:
        return u"ProductVersion"_s;
    case vrComments:
        return u"Comments"_s;
    case vrFlags:
        return u"Flags"_s;
    }
    return QString();
}

QString TAFVersionCaptionForm::labelOf(TAFVersionResources resource)
{
    switch (resource) {
    case vrCompanyName:
        return u"Realizzazione:"_s;
    case vrFileDescription:
        return u"Descrizione File:"_s;
    case vrFileVersion:
        return u"Versione File:"_s;
    case vrInternalName:
        return u"Nome Interno:"_s;
    case vrLegalCopyright:
        return u"Copyright:"_s;
    case vrOriginalFilename:
        return u"Nome File Originale:"_s;
    case vrProductName:
        return u"Nome Prodotto:"_s;
    case vrProducTAFVersion:
        return u"Versione Prodotto:"_s;
    case vrComments:
        return u"Commenti:"_s;
    case vrFlags:
        return u"Flags:"_s;
    }
    return QString();
}

// Each setter composes the text anew, so construction does it four times: for the prefix switch,
// the LangCharset, the key and the label. Only the last result stays. With a null owner the base
// caption remains empty.
TAFVersionCaptionForm::TAFVersionCaptionForm(QWidget *owner)
    : QObject(owner)
    , m_owner(owner)
{
    setShowInfoPrefix(true);
    setLangCharset(u"-1"_s);
    setVersionResource(vrFileVersion);
    if (m_owner)
        m_baseCaption = m_owner->windowTitle();
}

TAFVersionCaptionForm::~TAFVersionCaptionForm() = default;

void TAFVersionCaptionForm::setVersionResource(TAFVersionResources resource)
{
    // The choice is stored first because valueText() branches on it while the setters below
    // compose. The label has to come last, since setting a new key overwrites the prefix with that
    // key.
    m_versionResource = resource;
    setVersionResourceKey(keyOf(resource));
    setInfoPrefix(labelOf(resource));
}

void TAFVersionCaptionForm::setVersionResourceKey(const QString &key)
{
    if (key == m_versionResourceKey)
        return;
    m_versionResourceKey = key;
    // No composing call is needed here, as the prefix setter does it when the prefix changes.
    setInfoPrefix(key);
}

void TAFVersionCaptionForm::setInfoPrefix(const QString &prefix)
{
    if (prefix == m_infoPrefix)
        return;
    m_infoPrefix = prefix;
    composeVersionText();
}

void TAFVersionCaptionForm::setShowInfoPrefix(bool show)
{
    if (show == m_showInfoPrefix)
        return;
    m_showInfoPrefix = show;
    composeVersionText();
}

void TAFVersionCaptionForm::setLangCharset(const QString &langCharset)
{
    // Setting "-1" again after it was replaced by digits makes the next composition look up the
    // first translation once more.
    if (langCharset == m_langCharset)
        return;
    m_langCharset = langCharset;
    composeVersionText();
}

void TAFVersionCaptionForm::setShowParentheses(bool show)
{
    if (show == m_showParentheses)
        return;
    m_showParentheses = show;
    composeVersionText();
}

void TAFVersionCaptionForm::UpdateCaption()
{
    composeVersionText();
    if (!m_owner)
        return;
    if (m_versionText.contains(u'<'))
        m_owner->setWindowTitle(m_baseCaption);
    else
        m_owner->setWindowTitle(m_baseCaption + u' ' + m_versionText);
}

void TAFVersionCaptionForm::setProgramFilePathForTesting(const QString &filePath)
{
    // Nothing is composed here; existing instances use the new path from their next composition
    // on.
    programFilePathOverride() = filePath;
}

QString TAFVersionCaptionForm::programFilePath()
{
    const QString &overridden = programFilePathOverride();
    return overridden.isEmpty() ? QCoreApplication::applicationFilePath() : overridden;
}

void TAFVersionCaptionForm::composeVersionText()
{
    // The prefix and parentheses are put around failure texts as well, which is why
    // UpdateCaption() searches the whole text for "<" and not just its start. The parentheses go
    // on last and so enclose the prefix.
    QString text = valueText();
    if (m_showInfoPrefix)
        text = m_infoPrefix + u' ' + text;
    if (m_showParentheses)
        text = u'(' + text + u')';
    m_versionText = text;
}

QString TAFVersionCaptionForm::valueText()
{
    const QString path = programFilePath();
    // Size 0 is tested before reading so that a file without version information gets a different
    // text from one whose information cannot be read.
    if (VersionInfo::size(path) == 0)
        return noDataAvailable();
    const std::optional<VersionInfo> info = VersionInfo::read(path);
    if (!info)
        return errorRetrievingVersionInfo();
    // Flags come from the fixed file information, so they need neither LangCharset nor the key.
    return m_versionResource == vrFlags ? flagsText(*info) : stringValue(*info);
}

QString TAFVersionCaptionForm::flagsText(const VersionInfo &info) const
{
    // A single backslash asks for the root block, the fixed file information.
    const std::optional<QByteArray> root = info.query(u"\\"_s);
    if (!root)
        return errorRetrievingVersionInfo();
    if (root->size() < 2)
        return QString();
    // The flags as stored: the flags mask is not applied.
    quint32 flags = 0;
    // The flags word takes bytes 28 to 31; a block shorter than 32 bytes leaves the flags at 0 and
    // the text empty.
    if (root->size() >= fileFlagsOffset + 4)
        flags = qFromLittleEndian<quint32>(root->constData() + fileFlagsOffset);

    static const std::pair<quint32, QStringView> names[] = {
        {0x01, u", Debug Build"},   {0x02, u", Pre-Release Build"}, {0x04, u", Patched Build"},
        {0x08, u", Private Build"}, {0x10, u", InfoInferred"},      {0x20, u", Special Build"},
    };
    QString text;
    // Each name brings its own leading separator, and the first one is cut off afterwards: 0x03
    // gives ", Debug Build, Pre-Release Build", then "Debug Build, Pre-Release Build". No known
    // bit set gives an empty text, not a failure text.
    for (const auto &[bit, name] : names) {
        if (flags & bit)
            text += name;
    }
    if (text.startsWith(u','))
        text.remove(0, 2);
    return text;
}

QString TAFVersionCaptionForm::stringValue(const VersionInfo &info)
{
    if (m_langCharset == u"-1") {
        const std::optional<QByteArray> translations = info.query(u"\\VarFileInfo\\Translation"_s);
        // On failure LangCharset stays "-1", so the next composition tries again.
        if (!translations || translations->size() < 4)
            return errorRetrievingTranslationInfo();
        // An entry is two little-endian words, language then code page; only the first entry is
        // used. The bytes 10 04 E4 04 become "041004E4". The member is assigned directly because
        // its setter would start another composition inside this one.
        const quint16 language = qFromLittleEndian<quint16>(translations->constData());
        const quint16 codePage = qFromLittleEndian<quint16>(translations->constData() + 2);
        m_langCharset = u"%1%2"_s.arg(language, 4, 16, QLatin1Char('0'))
                            .arg(codePage, 4, 16, QLatin1Char('0'))
                            .toUpper();
    }
    // Gives a path such as \StringFileInfo\041004E4\FileVersion.
    const std::optional<QByteArray> value =
        info.query(u"\\StringFileInfo\\"_s + m_langCharset + u'\\' + m_versionResourceKey);
    if (!value)
        return errorRetrievingVersionInfo();
    // UTF-16LE, up to its terminating zero.
    QString text;
    // The bound needs both bytes of a unit, so a value without a terminator ends at its last whole
    // unit and an odd last byte is ignored.
    for (qsizetype offset = 0; offset + 1 < value->size(); offset += 2) {
        const char16_t unit = qFromLittleEndian<quint16>(value->constData() + offset);
        if (unit == 0)
            break;
        text += QChar(unit);
    }
    // An entry that is present but empty also gets a "<" text, so the caption stays at its base.
    if (text.isEmpty())
        return noVersionInfo();
    return text;
}

} // namespace velmora
