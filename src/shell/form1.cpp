/*
 * Builds and runs the converter's fixed-size main window. The constructor creates the controls at
 * set geometries, records which ones carry their own pointer, chains the tab order and connects
 * the handlers; Form_Load then places, skins and titles the window and checks for the office. The
 * buttons, the list and the drop target each hand their work to helpers for the file list,
 * folders, samples and conversion. Form1RunView gives the conversion read access to the list, the
 * format option and the folder box, and write access to the progress bar and the pointer.
 * m_running and m_closeRequested together hold back a close asked for during a run.
 */
#include "shell/form1.h"

#include "convert/conversionrun.h"
#include "convert/outputfolder.h"
#include "convert/outputnaming.h"
#include "convert/wordautomation.h"
#include "core/desktop.h"
#include "core/errorreport.h"
#include "core/pointer.h"
#include "filelist/droppedpaths.h"
#include "filelist/filelistmodel.h"
#include "filelist/filelistview.h"
#include "filelist/foldercommands.h"
#include "filelist/opendialogresult.h"
#include "filelist/windowyield.h"
#include "shell/appicon.h"
#include "shell/cursorfile.h"
#include "shell/enterpressesbutton.h"
#include "shell/fileexists.h"
#include "shell/homepage.h"
#include "shell/inputblocker.h"
#include "shell/layout.h"
#include "shell/optiontabstop.h"
#include "shell/pointerfeedback.h"
#include "shell/skin.h"
#include "shell/splash.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QMimeData>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>

namespace lindquell {

namespace {

const QString AppTitle = QStringLiteral("Lindquell");

// Every text on the window is bold Arial at a given point size: 9 for the window and the list,
// 11.25 for the buttons.
QFont ArialBold(qreal points)
{
    QFont font(QStringLiteral("Arial"));
    font.setPointSizeF(points);
    font.setBold(true);
    return font;
}

// The parent owns the returned button. The white Button colour makes each button match the white
// window.
QPushButton *MakeButton(QWidget *parent, const char *name, const QString &text, QRect twips)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(QLatin1String(name));
    button->setGeometry(twips);
    button->setFont(ArialBold(11.25));
    QPalette palette = button->palette();
    palette.setColor(QPalette::Button, Qt::white);
    button->setPalette(palette);
    return button;
}

// The window's pointer setting covers every control on it, except those in `kept`,
// which show their own pointer (the text box its I-beam). No cursor means the arrow.
void ApplyCursor(QWidget *window, const QCursor *cursor, const QHash<QWidget *, QCursor> &kept)
{
    // The choice goes in this order: the control's own recorded pointer, then the window's
    // pointer, else none, so the control shows the arrow.
    auto apply = [&](QWidget *w) {
        if (const auto own = kept.constFind(w); own != kept.constEnd())
            w->setCursor(own.value());
        else if (cursor)
            w->setCursor(*cursor);
        else
            w->unsetCursor();
    };
    const auto widgets = window->findChildren<QWidget *>();
    // Descendants that are windows of their own keep their pointers. The window itself is handled
    // last.
    for (QWidget *w : widgets) {
        if (!w->isWindow())
            apply(w);
    }
    apply(window);
}

// The run reads the list, the format option and the output folder afresh each time.
class Form1RunView : public RunView
{
public:
    // Holds a reference, so it must not outlive the form; PushButton2_Click keeps it on the stack
    // for the length of one run.
    explicit Form1RunView(Form1 &form)
        : m_form(form)
    {}
    int itemCount() const override { return m_form.files().count(); }
    QString itemText(int index) const override { return m_form.files().item(index); }
    bool option1() const override { return m_form.Option1->isChecked(); }
    // "~" is the home folder, as the add-files dialog takes it; the box keeps the text
    // as typed.
    QString outputFolder() const override { return ExpandHome(m_form.Text1->text(), QDir::homePath()); }
    // Goes through setProgressValue, so the bar, m_progressValue and the progressValueSet signal
    // always agree.
    void setProgress(double percent) override { m_form.setProgressValue(percent); }
    void setMousePointer(int value) override { m_form.setMousePointer(value); }

private:
    Form1 &m_form;
};

} // namespace

// The window hints leave out the maximise button, which fits the fixed size set below.
Form1::Form1(Desktop &desktop, WordAutomation &automation, QWidget *parent)
    : QWidget(parent,
              Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                  | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint)
    , m_desktop(desktop)
    , m_automation(automation)
    , m_files(new FileListModel(this))
    , m_programFolder(QCoreApplication::applicationDirPath())
    , m_skinFramework(std::make_unique<StyleSheetSkin>())
{
    setObjectName(QStringLiteral("Form1"));
    setFixedSize(Pixels(8040), Pixels(5925));
    setFont(ArialBold(9));
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    // Without this the white Window colour of the palette would not be painted behind the
    // controls.
    setAutoFillBackground(true);

    // Must come first: the pointer scan, the tab order and the handlers all reach the controls it
    // creates.
    createControls();
    // Controls that come with a pointer of their own keep it under the arrow and the hand.
    const auto controls = findChildren<QWidget *>();
    for (QWidget *w : controls) {
        // Only widgets given a cursor explicitly carry this attribute; the QLineEdit's I-beam is
        // one. Their pointers are restored whenever the arrow or the hand is applied.
        if (w->testAttribute(Qt::WA_SetCursor))
            m_ownPointers.insert(w, w->cursor());
    }
    setTabOrder();
    connectHandlers();
    // An office started in the background by the start-up check may fail later; it is
    // told then, on this thread, as the check would have told it.
    m_automation.SetStartFailureHandler([self = QPointer<Form1>(this)](const QString &) {
        // The failure is posted to the application object's thread. The QPointer turns the call
        // into nothing once the window has been destroyed.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self] {
                if (self)
                    TellWordNotInstalled(self->m_desktop);
            },
            Qt::QueuedConnection);
    });
}

Form1::~Form1()
{
    // Clears the handler, so the automation object, which the window only references, keeps no
    // callback into it.
    m_automation.SetStartFailureHandler({});
}

void Form1::createControls()
{
    ListView1 = new FileListView(this);
    ListView1->setObjectName(QStringLiteral("ListView1"));
    ListView1->setGeometry(TwipsRect(120, 120, 7800, 1575));
    ListView1->setFont(ArialBold(9));
    ListView1->setModel(m_files);
    ListView1->setToolTip(QStringLiteral("Drag and drop files here. Double-click item to remove it. "
                                         "Move bar to right and out of window to reveal full names."));

    PushButton1
        = MakeButton(this, "PushButton1", QStringLiteral("Add Doc/Docx File(s)"), TwipsRect(120, 1800, 3840, 405));
    PushButton4 = MakeButton(this, "PushButton4", QStringLiteral("Add All Word Files In Folder"),
                             TwipsRect(4080, 1800, 3840, 405));
    PushButton5 = MakeButton(this, "PushButton5", QStringLiteral("Clear List"), TwipsRect(120, 2310, 3840, 405));
    PushButton6 = MakeButton(this, "PushButton6", QStringLiteral("Load Sample/Example Files"),
                             TwipsRect(4080, 2310, 3840, 405));

    Frame1 = new QGroupBox(QStringLiteral("Save Options"), this);
    Frame1->setObjectName(QStringLiteral("Frame1"));
    Frame1->setGeometry(TwipsRect(120, 2790, 7800, 1070));
    // The option buttons and the folder box are children of their group boxes, so their rectangles
    // are relative to the box, not the window.
    Option1 = new QRadioButton(QStringLiteral("Save All As Doc"), Frame1);
    Option1->setObjectName(QStringLiteral("Option1"));
    Option1->setGeometry(TwipsRect(240, 300, 1935, 255));
    Option2 = new QRadioButton(QStringLiteral("Save All As Docx (Word 2007)"), Frame1);
    Option2->setObjectName(QStringLiteral("Option2"));
    Option2->setGeometry(TwipsRect(240, 650, 2895, 255));
    Option1->setChecked(true); // every start begins with "Save All As Doc"

    Frame2 = new QGroupBox(QStringLiteral("Save Results To This Folder"), this);
    Frame2->setObjectName(QStringLiteral("Frame2"));
    Frame2->setGeometry(TwipsRect(120, 3930, 7800, 810));
    Text1 = new QLineEdit(Frame2);
    Text1->setObjectName(QStringLiteral("Text1"));
    Text1->setGeometry(TwipsRect(240, 300, 6630, 345));
    PushButton3 = MakeButton(Frame2, "PushButton3", QStringLiteral("..."), TwipsRect(6960, 300, 600, 345));

    PushButton2 = MakeButton(this, "PushButton2", QStringLiteral("Start Saving"), TwipsRect(120, 4860, 7800, 405));

    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setGeometry(TwipsRect(120, 5385, 7800, 405));
    // The bar runs from 0 to 100 to match the percent the run reports; setProgressValue rounds, so
    // 42.6 shows as 43.
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    ProgressBar1->setTextVisible(false);
}

void Form1::setTabOrder()
{
    // Designed tab indexes: list 0, options 2 and 3, buttons 5 to 9, folder box 11, "..." 12.
    const QList<QWidget *> order = {ListView1,   Option2,     Option1,     PushButton1, PushButton4,
                                    PushButton2, PushButton5, PushButton6, Text1,       PushButton3};
    // Links each control to the next in the list: ListView1 to Option2, Option2 to Option1, and so
    // on until PushButton3.
    for (qsizetype i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order.at(i - 1), order.at(i));
    new CheckedOptionTabStop({Option1, Option2}, this); // owned by the window
    ListView1->setFocus();
}

void Form1::connectHandlers()
{
    connect(PushButton1, &QPushButton::clicked, this, &Form1::PushButton1_Click);
    connect(PushButton2, &QPushButton::clicked, this, &Form1::PushButton2_Click);
    connect(PushButton5, &QPushButton::clicked, this, &Form1::PushButton5_Click);
    connect(ListView1, &FileListView::keyDown, this, &Form1::ListView1_KeyDown);
    connect(ListView1, &FileListView::dblClick, this, &Form1::ListView1_DblClick);
    connect(PushButton3, &QPushButton::clicked, this, &Form1::PushButton3_Click);
    connect(Text1, &QLineEdit::textChanged, this, &Form1::Text1_Change);
    new PointerFeedback(*this); // the mouse-move handlers; owned by the window
    // findChildren searches all descendants, so PushButton3 inside Frame2 gets the Enter handling
    // too.
    new EnterPressesButton(findChildren<QPushButton *>(), this);
    connect(PushButton4, &QPushButton::clicked, this, &Form1::PushButton4_Click);
    connect(PushButton6, &QPushButton::clicked, this, &Form1::PushButton6_Click);
    connect(ListView1, &FileListView::oleDragOver, this, &Form1::ListView1_OLEDragOver);
    // Queued: the drag source gets its answer at once, the folder scan runs after.
    connect(ListView1, &FileListView::oleDragDrop, this, &Form1::ListView1_OLEDragDrop, Qt::QueuedConnection);
}

// Runs in a fixed order: the position, the skin and the pointer first, then the splash, and only
// if start-up goes on the title, icon, list header, stored folder and office check.
void Form1::Form_Load()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    // With no primary screen the window keeps its default position.
    if (screen)
        move(CenteredPosition(screen->geometry(), frameGeometry().size()));
    ApplySkin(*this, m_programFolder, *m_skinFramework);
    // An existing but unreadable hand cursor falls back to the arrow. With no file,
    // m_customPointer stays as it was.
    if (const QString hand = m_programFolder + QStringLiteral("/HAND-M.CUR"); FileExists(hand))
        m_customPointer = LoadCursorFile(hand).value_or(QCursor(Qt::ArrowCursor));
    MaybeShowHomePage(m_desktop);
    m_splash = std::make_unique<Splash>(m_desktop, m_programFolder);
    m_splash->SplashShow();
    // Ended during the splash: no office is started for a window that never opens.
    if (m_startUpAbandoned)
        return;
    setWindowTitle(AppTitle);
    setWindowIcon(ApplicationIcon());
    m_files->addColumnHeader(QStringLiteral(" Word File(s)"));
    ListView1->setColumnWidth(0, Pixels(7000));
    // Setting the text fires Text1_Change, which stores the same value back.
    Text1->setText(StoredOutputFolder(QDir::separator()));
    CheckWordInstalled(m_automation, m_desktop);
}

void Form1::Text1_Change()
{
    // Stores the text as typed on every change; "~" is only expanded when a run reads the folder.
    StoreOutputFolder(Text1->text());
}

void Form1::PushButton3_Click()
{
    BrowseOutputFolder(m_desktop, QDir::separator(), [this](const QString &text) { Text1->setText(text); });
}

void Form1::AddFileToList(const QString &path)
{
    m_files->AddFileToList(path);
}

// The value is kept in m_mousePointer. Any value that is neither the hourglass nor the custom
// pointer gives the arrow with the controls' own pointers.
void Form1::setMousePointer(int value)
{
    m_mousePointer = value;
    if (value == PointerHourglass) {
        const QCursor wait(Qt::WaitCursor);
        ApplyCursor(this, &wait, {}); // the hourglass covers everything
    } else if (value == PointerCustom) {
        ApplyCursor(this, &m_customPointer, m_ownPointers);
    } else {
        ApplyCursor(this, nullptr, m_ownPointers);
    }
}

// Each step runs through on.at with its own step number. cancelled and single start true, so the
// handler returns early unless the steps that set them actually ran.
void Form1::PushButton1_Click()
{
    ReportingPolicy on(m_desktop, QStringLiteral("in Parvendo11/7/2013.Form1.PushButton1_Click "));
    OpenDialogSettings dialog;
    QString fileName;
    QStringList parts;
    on.at(100, [&] {
        dialog.fileName.clear();
        dialog.flags = 0x280201;
        dialog.dialogTitle = QStringLiteral("Add File(s) - Hold Ctrl to select multiple files");
        dialog.filter = QStringLiteral("Word Documents (*.doc;*.docx)|*.doc;*.docx");
    });
    // An empty result from the dialog means it was cancelled.
    on.at(102, [&] { fileName = m_desktop.showOpen(dialog); });
    bool cancelled = true;
    on.at(104, [&] { cancelled = fileName.isEmpty(); });
    if (cancelled)
        return;
    // For example, a folder "/home/a" with two chosen names gives three parts: the folder first,
    // then "x.doc" and "y.doc", each added in the loop below.
    on.at(106, [&] { parts = SplitDialogResult(fileName); });
    bool single = true;
    on.at(108, [&] {
        single = parts.size() == 1;
        if (single)
            AddFileToList(parts.at(0));
    });
    if (single)
        return;
    // The loop starts at 1 because part 0 is the folder that each name is joined to.
    for (qsizetype k = 1; k < parts.size(); ++k) {
        QString path;
        on.at(112, [&] { path = JoinDialogPath(parts.at(0), parts.at(k), QDir::separator()); });
        on.at(114, [&] { path = RepairRootSeparator(path, QDir::separator()); });
        on.at(116, [&] { AddFileToList(path); });
    }
}

// The blocker and the view live in an inner scope, so both are gone before a deferred close runs.
// For example, a close clicked mid-run is ignored and recorded, then repeated here once m_running
// is false.
void Form1::PushButton2_Click()
{
    // The run takes no user input until it ends; a close asked for meanwhile waits.
    m_running = true;
    {
        InputBlocker blocker(this);
        Form1RunView view(*this);
        ConversionRun(view, m_desktop, m_automation, QDir::separator()).PushButton2_Click();
    }
    m_running = false;
    if (m_closeRequested)
        close();
}

void Form1::setProgressValue(double percent)
{
    m_progressValue = percent;
    // The bar only takes whole numbers; m_progressValue and the signal keep the exact percent.
    ProgressBar1->setValue(qRound(percent));
    Q_EMIT progressValueSet(percent);
}

void Form1::closeEvent(QCloseEvent *event)
{
    // A close during a run is ignored here and recorded, and PushButton2_Click repeats it after
    // the run.
    if (m_running) {
        m_closeRequested = true;
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

void Form1::PushButton5_Click()
{
    ReportingPolicy on(m_desktop, QStringLiteral("in Parvendo11/7/2013.Form1.PushButton5_Click "));
    on.at(100, [&] { m_files->clear(); });
}

void Form1::ListView1_KeyDown(int keyCode, Qt::KeyboardModifiers)
{
    // Key code 46 leads to the same removal as a double-click; any other key and all modifiers are
    // ignored.
    if (keyCode == 46)
        ListView1_DblClick();
}

void Form1::ListView1_DblClick()
{
    // Nothing selected makes the removal fail, which this policy skips silently.
    IgnoreFailures([&] { m_files->remove(ListView1->selectedIndex()); });
}

void Form1::PushButton4_Click()
{
    // WindowYield lets the window repaint during the scan, at most about every 15 ms, and stops
    // the scan once the window has really closed.
    AddAllFilesInFolder(
        m_desktop, *m_files, [this](int value) { setMousePointer(value); }, WindowYield(this));
}

void Form1::PushButton6_Click()
{
    // The callback selects Option1 after the samples are loaded.
    LoadSampleFiles(m_desktop, *m_files, programFolder(), [this] { Option1->setChecked(true); });
}

void Form1::ListView1_OLEDragOver(const QMimeData *data, Qt::DropAction *effect)
{
    // The offered effect is left as it is when at least one usable path is being dragged; no data,
    // or no usable paths, refuses the drop.
    if (!data || DroppedPaths(data->urls()).isEmpty())
        *effect = Qt::IgnoreAction;
}

void Form1::ListView1_OLEDragDrop(const QStringList &paths)
{
    // Runs queued after the drop (see connectHandlers), with a yield bound to this window so a
    // long folder scan keeps it painting.
    AddDroppedPaths(paths, *m_files, WindowYield(this));
}

void Form1::OpenWith(const QStringList &paths)
{
    // An empty list posts nothing. The lambda copies paths, so the caller's list may go away
    // before the queued call runs.
    if (paths.isEmpty())
        return;
    // Queued: the window is up and shown first, and a folder scan keeps it painting.
    QMetaObject::invokeMethod(
        this, [this, paths] { ListView1_OLEDragDrop(paths); }, Qt::QueuedConnection);
}

} // namespace lindquell
