#pragma once

#include <QString>

class QColor;
class QWidget;

namespace lindquell {

// Gives a control a background colour of its own, whichever palette role it fills with.
void PaintBackground(QWidget *widget, const QColor &colour);

// The skin engine, reached only by the five calls that ApplySkin makes, in its order.
class SkinEngine
{
public:
    virtual ~SkinEngine() = default;

    virtual void loadSkin(const QString &path, const QString &iniName) = 0;
    virtual int applyOptions() const = 0;
    virtual void setApplyOptions(int flags) = 0;
    // The engine's switches, by their member numbers (5 and 10).
    virtual void setSwitch(int member, bool on) = 0;
    virtual void applyWindow(QWidget *window) = 0;
};

// Ours: the skin file is a Qt style sheet, applied to the window it is given. It has
// no use for the options and switches; they are kept so that a caller can read them back.
class StyleSheetSkin : public SkinEngine
{
public:
    void loadSkin(const QString &path, const QString &iniName) override;
    int applyOptions() const override { return m_options; }
    void setApplyOptions(int flags) override { m_options = flags; }
    void setSwitch(int member, bool on) override;
    void applyWindow(QWidget *window) override;

    bool isLoaded() const { return m_loaded; }
    bool switchIsOn(int member) const;

private:
    QString m_styleSheet;
    bool m_loaded = false;
    int m_options = 0;
    quint32 m_switches = 0;
};

// With "x/o.cjs" beside the program (an ordinary file), the window and its option
// buttons, check boxes, frames and labels take the button-face colour, and the engine
// loads the skin and applies it to the window. Without the file nothing changes.
void ApplySkin(QWidget &window, const QString &programFolder, SkinEngine &engine);

} // namespace lindquell
