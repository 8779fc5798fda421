// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// TAFVersionCaptionForm: puts one item of the program file's version information into the
// caption of the window that owns it, e.g. "Causali Mastrino (Vers. 1.0.2.2)".
//
// Create it after the window has its designed caption: construction records that caption as the
// base caption, after setting ShowInfoPrefix on, LangCharset "-1" and VersionResource
// vrFileVersion through their setters. The window calls UpdateCaption() each time it becomes the
// active window; the caption is always rebuilt from the base caption.
//
// Setters:
//   VersionResource      stores the choice, then sets VersionResourceKey to its key and
//                        InfoPrefix to its label, both through their setters
//   VersionResourceKey   a different text is stored and also set as InfoPrefix (its setter)
//   InfoPrefix, ShowInfoPrefix, LangCharset, ShowParentheses
//                        a different value is stored and the version text composed again
//   (an unchanged value does nothing)
//
// Composing reads the version information of the program file again every time (only
// LangCharset is kept: "-1" becomes the first translation's eight digits once it was read).
// Failures give the texts "< No Data Available >", "< Error retrieving version info >",
// "< Error retrieving translation info >" and "< No Version Info >"; a version text holding "<"
// leaves the caption at its base.

#include <QObject>
#include <QString>

class QWidget;

namespace velmora {

class VersionInfo;

class TAFVersionCaptionForm : public QObject
{
    Q_OBJECT
    Q_PROPERTY(TAFVersionResources VersionResource READ versionResource WRITE setVersionResource)
    Q_PROPERTY(QString VersionResourceKey READ versionResourceKey WRITE setVersionResourceKey)
    Q_PROPERTY(QString InfoPrefix READ infoPrefix WRITE setInfoPrefix)
    Q_PROPERTY(bool ShowInfoPrefix READ showInfoPrefix WRITE setShowInfoPrefix)
    Q_PROPERTY(QString LangCharset READ langCharset WRITE setLangCharset)
    Q_PROPERTY(bool ShowParentheses READ showParentheses WRITE setShowParentheses)

public:
    enum TAFVersionResources {
        vrCompanyName,
        vrFileDescription,
        vrFileVersion,
        vrInternalName,
        vrLegalCopyright,
        vrOriginalFilename,
        vrProductName,
        vrProducTAFVersion,
        vrComments,
        vrFlags,
    };
    Q_ENUM(TAFVersionResources)

    // The key and the label of a choice ("FileVersion", "Versione File:").
    static QString keyOf(TAFVersionResources resource);
    static QString labelOf(TAFVersionResources resource);

    explicit TAFVersionCaptionForm(QWidget *owner);
    ~TAFVersionCaptionForm() override;

    TAFVersionResources versionResource() const { return m_versionResource; }
    void setVersionResource(TAFVersionResources resource);
    QString versionResourceKey() const { return m_versionResourceKey; }
    void setVersionResourceKey(const QString &key);
    QString infoPrefix() const { return m_infoPrefix; }
    void setInfoPrefix(const QString &prefix);
    bool showInfoPrefix() const { return m_showInfoPrefix; }
    void setShowInfoPrefix(bool show);
    QString langCharset() const { return m_langCharset; }
    void setLangCharset(const QString &langCharset);
    bool showParentheses() const { return m_showParentheses; }
    void setShowParentheses(bool show);

    // The text last composed, and the owner's caption recorded at construction.
    QString versionText() const { return m_versionText; }
    QString baseCaption() const { return m_baseCaption; }

    void UpdateCaption();

    // Test seam: the file whose version information is read; empty (the default) means the
    // running program's own file, QCoreApplication::applicationFilePath().
    static void setProgramFilePathForTesting(const QString &filePath);
    static QString programFilePath();

private:
    void composeVersionText();
    QString valueText();
    QString flagsText(const VersionInfo &info) const;
    QString stringValue(const VersionInfo &info);

    QWidget *m_owner;
    TAFVersionResources m_versionResource = vrCompanyName;
    QString m_versionResourceKey;
    QString m_infoPrefix;
    bool m_showInfoPrefix = false;
    QString m_langCharset;
    bool m_showParentheses = false;
    QString m_versionText;
    QString m_baseCaption;
};

} // namespace velmora
