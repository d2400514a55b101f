// The census work, run on the office's main thread (see unocensus.h). Each count is
// one remote call where the office keeps a collection or a statistic for it; a count the
// document does not support is left out rather than guessed.
#include "convert/engine/unocensus.h"

#include "convert/engine/officebridge.h"
#include "convert/engine/unodocument.h"

#include <QSet>

#include <com/sun/star/awt/FontDescriptor.hpp>
#include <com/sun/star/awt/Toolkit.hpp>
#include <com/sun/star/awt/XDevice.hpp>
#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/beans/XMultiPropertySet.hpp>
#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/container/XEnumeration.hpp>
#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/container/XNameAccess.hpp>
#include <com/sun/star/document/XDocumentProperties.hpp>
#include <com/sun/star/document/XDocumentPropertiesSupplier.hpp>
#include <com/sun/star/document/XEmbeddedScripts.hpp>
#include <com/sun/star/document/XLinkTargetSupplier.hpp>
#include <com/sun/star/document/XRedlinesSupplier.hpp>
#include <com/sun/star/document/XStorageBasedDocument.hpp>
#include <com/sun/star/drawing/XDrawPageSupplier.hpp>
#include <com/sun/star/embed/XStorage.hpp>
#include <com/sun/star/lang/DisposedException.hpp>
#include <com/sun/star/lang/XServiceInfo.hpp>
#include <com/sun/star/script/XLibraryContainer.hpp>
#include <com/sun/star/style/XStyle.hpp>
#include <com/sun/star/style/XStyleFamiliesSupplier.hpp>
#include <com/sun/star/text/SectionFileLink.hpp>
#include <com/sun/star/text/XBookmarksSupplier.hpp>
#include <com/sun/star/text/XDocumentIndexesSupplier.hpp>
#include <com/sun/star/text/XEndnotesSupplier.hpp>
#include <com/sun/star/text/XFootnotesSupplier.hpp>
#include <com/sun/star/text/XFormField.hpp>
#include <com/sun/star/text/XText.hpp>
#include <com/sun/star/text/XTextEmbeddedObjectsSupplier.hpp>
#include <com/sun/star/text/XTextFieldsSupplier.hpp>
#include <com/sun/star/text/XTextFramesSupplier.hpp>
#include <com/sun/star/text/XTextGraphicObjectsSupplier.hpp>
#include <com/sun/star/text/XTextSectionsSupplier.hpp>
#include <com/sun/star/text/XTextTablesSupplier.hpp>

#include <algorithm>
#include <map>
#include <mutex>
#include <optional>

using namespace Qt::StringLiterals;
namespace uno = css::uno;
using rtl::OUString;
using uno::Reference;
using uno::UNO_QUERY;

namespace lindquell {

namespace {

// The storage element that HoldsVbaProject and RemoveVbaProject look for in the document's
// storage.
const OUString VbaStorage("_MS_VBA_Macros");

// Writer offers no other way to its field marks' types and its draw page than these
// interfaces, which the API marks as deprecated.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
OUString FieldMarkType(const Reference<css::text::XFormField> &mark)
{
    return mark->getFieldType();
}

Reference<css::container::XIndexAccess> DrawPage(const Reference<css::drawing::XDrawPageSupplier> &supplier)
{
    return Reference<css::container::XIndexAccess>(supplier->getDrawPage(), UNO_QUERY);
}
#pragma GCC diagnostic pop

qint64 CountOf(const Reference<uno::XInterface> &collection)
{
    const Reference<css::container::XIndexAccess> indexed(collection, UNO_QUERY);
    // An empty collection and one without index access both read as zero, so the key is written
    // either way.
    return indexed.is() ? indexed->getCount() : 0;
}

QString PropertyText(const Reference<css::beans::XPropertySet> &properties, const char *name)
{
    OUString value;
    try {
        // Any UNO exception, as well as a value that is not a string, leaves value empty, so the
        // result is then an empty QString.
        properties->getPropertyValue(OUString::createFromAscii(name)) >>= value;
    } catch (const uno::Exception &) {
    }
    return ToQString(value);
}

// Several properties of one object: in one remote call where its kind offers that (asked
// once a kind, since each asking is a call too), else one call each. `names` are sorted,
// as a multi-property set expects; a property the object lacks reads as void.
class PropertyReader
{
public:
    // Builds the name sequence, then tries the multi-property set unless an earlier object of the
    // same kind showed that it lacks one. The result of that call is used only if it has one value
    // per name. Otherwise, and on any exception but DisposedException, it falls back to one
    // getPropertyValue per name, leaving a void Any wherever a read fails.
    std::vector<uno::Any> read(const Reference<uno::XInterface> &object, const OUString &kind,
                               std::initializer_list<const char *> names)
    {
        uno::Sequence<OUString> wanted(sal_Int32(names.size()));
        std::transform(names.begin(), names.end(), wanted.getArray(), &OUString::createFromAscii);
        const auto known = m_multi.find(kind);
        if (known == m_multi.end() || known->second) {
            const Reference<css::beans::XMultiPropertySet> multi(object, UNO_QUERY);
            // This is recorded before the call, so an exception from getPropertyValues still
            // leaves the kind marked for multi reads; only the lack of the interface turns them
            // off for later objects.
            m_multi[kind] = multi.is();
            try {
                const uno::Sequence<uno::Any> values
                    = multi.is() ? multi->getPropertyValues(wanted) : uno::Sequence<uno::Any>();
                if (multi.is() && values.getLength() == wanted.getLength())
                    return {values.begin(), values.end()};
            } catch (const css::lang::DisposedException &) {
                // A disposed object means the document or office is gone, so it is passed up
                // rather than read as void for every remaining property.
                throw;
            } catch (const uno::Exception &) {
            }
        }
        // There is one slot per name even when the object has no property set at all, so callers
        // can index by position without checking the size.
        std::vector<uno::Any> values(names.size());
        const Reference<css::beans::XPropertySet> single(object, UNO_QUERY);
        for (sal_Int32 i = 0; single.is() && i < wanted.getLength(); ++i) {
            try {
                values[i] = single->getPropertyValue(wanted[i]);
            } catch (const css::lang::DisposedException &) {
                throw;
            } catch (const uno::Exception &) {
            }
        }
        return values;
    }

    // Whether the object has a title or a description.
    bool hasAltText(const Reference<uno::XInterface> &object, const OUString &kind)
    {
        const auto shows = [](const uno::Any &value) {
            OUString text;
            value >>= text;
            return !text.trim().isEmpty();
        };
        if (!object.is())
            return false;
        // The names are in sorted order as read requires, so both[0] is the description and
        // both[1] the title.
        const std::vector<uno::Any> both = read(object, kind, {"Description", "Title"});
        return shows(both[0]) || shows(both[1]);
    }

private:
    // Per kind: no entry means not asked yet, true means use the multi-property set, false means
    // every later object of that kind goes straight to single reads.
    std::map<OUString, bool> m_multi;
};

QString Text(const uno::Any &value)
{
    OUString text;
    value >>= text;
    return ToQString(text);
}

void CountStatistics(const Reference<uno::XInterface> &model, Census &census)
{
    const Reference<css::beans::XPropertySet> properties(model, UNO_QUERY);
    if (!properties.is())
        return;
    // A statistic is stored only if its value converts to sal_Int32. A missing property throws,
    // which ends this function and leaves the later statistics unset.
    const std::pair<const char *, const char *> statistics[]
        = {{"characters", "CharacterCount"}, {"words", "WordCount"}, {"paragraphs", "ParagraphCount"}};
    for (const auto &[key, name] : statistics) {
        sal_Int32 value = 0;
        if (properties->getPropertyValue(OUString::createFromAscii(name)) >>= value)
            census.counts[QString::fromLatin1(key)] = value;
    }
}

void CountCollections(const Reference<uno::XInterface> &model, Census &census)
{
    auto &c = census.counts;
    // A key is written only when the model offers that supplier, so a model without text tables
    // gets no tables key rather than a zero.
    if (const Reference<css::text::XTextTablesSupplier> s{model, UNO_QUERY}; s.is())
        c[u"tables"_s] = CountOf(s->getTextTables());
    if (const Reference<css::text::XTextFramesSupplier> s{model, UNO_QUERY}; s.is())
        c[u"frames"_s] = CountOf(s->getTextFrames());
    if (const Reference<css::text::XBookmarksSupplier> s{model, UNO_QUERY}; s.is())
        c[u"bookmarks"_s] = CountOf(s->getBookmarks());
    if (const Reference<css::text::XDocumentIndexesSupplier> s{model, UNO_QUERY}; s.is())
        c[u"indexes"_s] = CountOf(s->getDocumentIndexes());
    if (const Reference<css::text::XFootnotesSupplier> s{model, UNO_QUERY}; s.is())
        c[u"footnotes"_s] = CountOf(s->getFootnotes());
    if (const Reference<css::text::XEndnotesSupplier> s{model, UNO_QUERY}; s.is())
        c[u"endnotes"_s] = CountOf(s->getEndnotes());
    if (const Reference<css::document::XRedlinesSupplier> s{model, UNO_QUERY}; s.is())
        c[u"tracked_changes"_s] = CountOf(s->getRedlines());
}

// The document's outline, as the navigator lists it: the link-target category whose
// names end in "|outline" (the categories' names are translated; English is tried first).
void CountHeadings(const Reference<uno::XInterface> &model, Census &census)
{
    const Reference<css::document::XLinkTargetSupplier> supplier(model, UNO_QUERY);
    if (!supplier.is())
        return;
    const Reference<css::container::XNameAccess> categories = supplier->getLinks();
    const auto targets = [&](const OUString &name) {
        const Reference<css::container::XNameAccess> category(categories->getByName(name), UNO_QUERY);
        return category.is() ? category->getElementNames() : uno::Sequence<OUString>();
    };
    // The key is set to zero before the search, so a model that has link targets but no outline
    // category reports zero headings instead of leaving the key out.
    census.counts[u"headings"_s] = 0;
    // The English name is tried first, which spares fetching every category's targets.
    if (categories->hasByName("Headings")) {
        census.counts[u"headings"_s] = targets("Headings").getLength();
        return;
    }
    const uno::Sequence<OUString> names = categories->getElementNames();
    for (const OUString &name : names) {
        const uno::Sequence<OUString> found = targets(name);
        // Only the first target of each category is checked for the suffix, and the first category
        // that matches supplies the count.
        if (found.hasElements() && found[0].endsWith("|outline")) {
            census.counts[u"headings"_s] = found.getLength();
            return;
        }
    }
}

// The kind of a text field: the last part of its service name.
QString FieldKind(const uno::Sequence<OUString> &services)
{
    // Prefers a service under the lower-case textfield prefix; one under TextField. is only a
    // fallback, and the last of those seen wins. For example,
    // com.sun.star.text.textfield.PageNumber gives PageNumber. If no service matches, the kind is
    // empty, and CountFields tallies it under an empty key.
    QString fallback;
    for (const OUString &service : services) {
        if (service.startsWith("com.sun.star.text.textfield."))
            return ToQString(service.copy(service.lastIndexOf('.') + 1));
        if (service.startsWith("com.sun.star.text.TextField."))
            fallback = ToQString(service.copy(service.lastIndexOf('.') + 1));
    }
    return fallback;
}

// Fields, comments and form fields all live in the fields collection; legacy form fields
// are field marks, with a type of their own. A field's services tell its kind, so only a
// field mark is asked for more.
void CountFields(const Reference<uno::XInterface> &model, Census &census)
{
    const Reference<css::text::XTextFieldsSupplier> supplier(model, UNO_QUERY);
    if (!supplier.is())
        return;
    qint64 fields = 0, comments = 0, formFields = 0;
    // Each field is visited once; asking for its services, and for a mark also its type, is a
    // remote call each.
    const Reference<css::container::XEnumeration> all = supplier->getTextFields()->createEnumeration();
    while (all->hasMoreElements()) {
        const Reference<css::lang::XServiceInfo> info(all->nextElement(), UNO_QUERY);
        if (!info.is())
            continue;
        const uno::Sequence<OUString> services = info->getSupportedServiceNames();
        // A field mark is recognised by any service name ending in Fieldmark, and only those are
        // queried for XFormField.
        const bool mark
            = std::any_of(services.begin(), services.end(), [](const OUString &s) { return s.endsWith("Fieldmark"); });
        QString kind;
        if (const Reference<css::text::XFormField> field{info, UNO_QUERY}; mark && field.is()) {
            const QString type = ToQString(FieldMarkType(field));
            // The kind keeps the last dot-separated part of the type: a type a.b.FORMTEXT gives
            // mark:FORMTEXT and, since it contains .FORM, counts as a form field and skips the
            // kind tally.
            kind = u"mark:"_s + type.mid(type.lastIndexOf(u'.') + 1);
            if (type.contains(u".FORM"_s)) {
                ++formFields;
                continue;
            }
        } else {
            kind = FieldKind(services);
        }
        // A mark whose type lacks .FORM falls through to here with its mark: kind, so it is
        // counted as an ordinary field under that kind.
        if (kind == u"Annotation"_s)
            ++comments;
        else if (kind == u"DropDown"_s) // a legacy drop-down form field
            ++formFields;
        else {
            ++fields;
            // fieldKinds tallies only ordinary fields; comments and form fields never appear in
            // it.
            ++census.fieldKinds[kind];
        }
    }
    census.counts[u"fields"_s] = fields;
    census.counts[u"comments"_s] = comments;
    census.counts[u"form_fields"_s] = formFields;
}

// Pictures and OLE objects from their collections; drawing shapes are what the draw
// page holds beyond them and the frames. Alt texts are counted over all of them. The
// collections are walked for the alt texts of pictures and OLE objects: right after a
// .docx is loaded, the draw page may not hold them all yet. (A picture's link is not read:
// LibreOffice 7.4 refuses to give its GraphicURL.)
void CountObjects(const Reference<uno::XInterface> &model, Census &census)
{
    PropertyReader reader;
    qint64 altTexts = 0;
    // walk returns a collection's size and adds one to altTexts for each member with a non-blank
    // title or description; a collection without index access gives zero.
    const auto walk = [&](const Reference<uno::XInterface> &collection, const OUString &kind) {
        const Reference<css::container::XIndexAccess> all(collection, UNO_QUERY);
        const sal_Int32 count = all.is() ? all->getCount() : 0;
        for (sal_Int32 i = 0; i < count; ++i)
            altTexts += reader.hasAltText(Reference<uno::XInterface>(all->getByIndex(i), UNO_QUERY), kind);
        return count;
    };
    if (const Reference<css::text::XTextGraphicObjectsSupplier> s{model, UNO_QUERY}; s.is())
        census.counts[u"graphics"_s] = walk(s->getGraphicObjects(), "Graphic");
    if (const Reference<css::text::XTextEmbeddedObjectsSupplier> s{model, UNO_QUERY}; s.is())
        census.counts[u"embedded_objects"_s] = walk(s->getEmbeddedObjects(), "Embedded");
    qint64 shapes = 0;
    if (const Reference<css::drawing::XDrawPageSupplier> s{model, UNO_QUERY}; s.is()) {
        const Reference<css::container::XIndexAccess> page = DrawPage(s);
        const sal_Int32 count = page.is() ? page->getCount() : 0;
        for (sal_Int32 i = 0; i < count; ++i) {
            const Reference<css::lang::XServiceInfo> object(page->getByIndex(i), UNO_QUERY);
            // Only what is counted here as a shape adds to altTexts in this loop; objects
            // supporting BaseFrame are skipped entirely.
            if (!object.is() || object->supportsService("com.sun.star.text.BaseFrame"))
                continue;
            ++shapes;
            altTexts += reader.hasAltText(object, "Shape");
        }
    }
    census.counts[u"shapes"_s] = shapes;
    census.counts[u"alt_texts"_s] = altTexts;
}

// Headers and footers that show something, over the page styles in use: the shared one,
// and the left and first-page ones where they differ.
void CountHeadersFooters(const Reference<uno::XInterface> &model, Census &census)
{
    const Reference<css::style::XStyleFamiliesSupplier> supplier(model, UNO_QUERY);
    if (!supplier.is())
        return;
    // getByName throws if the model has no PageStyles family; the caller's take then leaves
    // headers and footers uncounted.
    const Reference<css::container::XNameAccess> styles(supplier->getStyleFamilies()->getByName("PageStyles"),
                                                        UNO_QUERY);
    if (!styles.is())
        return;
    qint64 counted[2] = {0, 0};
    PropertyReader reader;
    const uno::Sequence<OUString> names = styles->getElementNames();
    for (const OUString &name : names) {
        const Reference<css::style::XStyle> style(styles->getByName(name), UNO_QUERY);
        // Only page styles in use are read, so unused styles add nothing and cost no property
        // calls.
        if (!style.is() || !style->isInUse())
            continue;
        // The names are sorted as read requires, so the indices below follow this list: 0 is
        // FirstIsShared, 1 to 5 the footer's properties, 6 to 10 the header's.
        const std::vector<uno::Any> v = reader.read(
            style, "PageStyle",
            {"FirstIsShared", "FooterIsOn", "FooterIsShared", "FooterText", "FooterTextFirst", "FooterTextLeft",
             "HeaderIsOn", "HeaderIsShared", "HeaderText", "HeaderTextFirst", "HeaderTextLeft"});
        const auto flag = [&](int i) {
            bool on = false;
            v[i] >>= on;
            return on;
        };
        const auto shows = [&](int i) {
            const Reference<css::text::XText> text(v[i], UNO_QUERY);
            return text.is() && !text->getString().trim().isEmpty();
        };
        const bool firstShared = flag(0);
        // A style's header adds up to three: the shared text, the left text when left and right
        // differ, and the first-page text when that differs. For example, with the header on, left
        // not shared, first shared, and text in HeaderText and HeaderTextLeft, it adds 1 + 1 + 0 =
        // 2.
        if (flag(6))
            counted[0] += shows(8) + (!flag(7) && shows(10)) + (!firstShared && shows(9));
        // Footers follow the same rule with indices 1 to 5.
        if (flag(1))
            counted[1] += shows(3) + (!flag(2) && shows(5)) + (!firstShared && shows(4));
    }
    census.counts[u"headers"_s] = counted[0];
    census.counts[u"footers"_s] = counted[1];
}

void CountProperties(const Reference<uno::XInterface> &model, Census &census)
{
    const Reference<css::document::XDocumentPropertiesSupplier> supplier(model, UNO_QUERY);
    if (!supplier.is())
        return;
    const Reference<css::document::XDocumentProperties> p = supplier->getDocumentProperties();
    // Title, subject and author each count one when not blank, and keywords count one when any are
    // present, so this part gives 0 to 4; for example, a title and two keywords give 2.
    qint64 count = !p->getTitle().trim().isEmpty() + !p->getSubject().trim().isEmpty()
        + !p->getAuthor().trim().isEmpty() + p->getKeywords().hasElements();
    const Reference<css::beans::XPropertySet> user(p->getUserDefinedProperties(), UNO_QUERY);
    if (user.is())
        count += user->getPropertySetInfo()->getProperties().getLength();
    census.counts[u"properties"_s] = count;
}

// A VBA project kept for writing out, or Basic modules of the document's own.
void CountMacros(const Reference<css::lang::XComponent> &component, Census &census)
{
    // A VBA storage alone is enough; the Basic libraries are read only when it is absent.
    bool macros = HoldsVbaProject(component);
    const Reference<css::document::XEmbeddedScripts> scripts(component, UNO_QUERY);
    Reference<css::container::XNameAccess> named;
    if (scripts.is())
        named.set(scripts->getBasicLibraries(), UNO_QUERY);
    if (!macros && named.is()) {
        const uno::Sequence<OUString> names = named->getElementNames();
        for (sal_Int32 i = 0; !macros && i < names.getLength(); ++i) {
            const Reference<css::container::XNameAccess> library(named->getByName(names[i]), UNO_QUERY);
            // A library with any name but Standard counts as macros even when empty, while
            // Standard counts only when it holds something. The loop stops at the first library
            // that counts.
            macros = names[i] != "Standard" || (library.is() && library->hasElements());
        }
    }
    census.counts[u"macros"_s] = macros;
}

// Sections that include another file, and DDE links.
void ListLinks(const Reference<uno::XInterface> &model, Census &census)
{
    qint64 sections = 0;
    if (const Reference<css::text::XTextSectionsSupplier> s{model, UNO_QUERY}; s.is()) {
        const Reference<css::container::XIndexAccess> all(s->getTextSections(), UNO_QUERY);
        // This counts every text section, linked or not; only linked ones add to links below.
        sections = all.is() ? all->getCount() : 0;
        PropertyReader reader;
        for (sal_Int32 i = 0; i < sections; ++i) {
            const Reference<uno::XInterface> section(all->getByIndex(i), UNO_QUERY);
            // Sorted as read requires, so values[0] is DDECommandFile and values[1] is FileLink.
            const std::vector<uno::Any> values = reader.read(section, "Section", {"DDECommandFile", "FileLink"});
            css::text::SectionFileLink link;
            // A section's file URL and its DDE command are each added when present, so one section
            // may add two entries.
            if ((values[1] >>= link) && !link.FileURL.isEmpty())
                census.links << ToQString(link.FileURL);
            const QString dde = Text(values[0]);
            if (!dde.isEmpty())
                census.links << dde;
        }
    }
    census.counts[u"sections"_s] = sections;
    if (const Reference<css::text::XTextFieldsSupplier> s{model, UNO_QUERY}; s.is()) {
        const Reference<css::container::XNameAccess> masters = s->getTextFieldMasters();
        const uno::Sequence<OUString> names = masters->getElementNames();
        for (const OUString &name : names) {
            // Only the DDE field masters are read, picked by their name prefix.
            if (!name.startsWith("com.sun.star.text.fieldmaster.DDE."))
                continue;
            const Reference<css::beans::XPropertySet> master(masters->getByName(name), UNO_QUERY);
            const QString file = master.is() ? PropertyText(master, "DDECommandFile") : QString();
            if (!file.isEmpty())
                census.links << file;
        }
    }
    // This counts every entry in links, so a source named by both a section and a field master
    // counts twice.
    census.counts[u"external_links"_s] = census.links.size();
}

// Word's compatibility mode, which the .docx import keeps among the settings it passes
// through.
void ReadCompatibilityMode(const Reference<uno::XInterface> &model, Census &census)
{
    const Reference<css::beans::XPropertySet> properties(model, UNO_QUERY);
    uno::Sequence<css::beans::PropertyValue> bag;
    // Returns quietly when the property holds no sequence; a model without the property throws,
    // and the caller's take absorbs that.
    if (!properties.is() || !(properties->getPropertyValue("InteropGrabBag") >>= bag))
        return;
    for (const auto &entry : std::as_const(bag)) {
        uno::Sequence<css::beans::PropertyValue> settings;
        // Only CompatSettings entries are read. Each setting holds name and val pairs, and the one
        // named compatibilityMode supplies the value; if it occurs more than once, the last one
        // wins.
        if (entry.Name != "CompatSettings" || !(entry.Value >>= settings))
            continue;
        for (const auto &setting : std::as_const(settings)) {
            uno::Sequence<css::beans::PropertyValue> fields;
            setting.Value >>= fields;
            OUString name, value;
            for (const auto &field : std::as_const(fields)) {
                if (field.Name == "name")
                    field.Value >>= name;
                else if (field.Name == "val")
                    field.Value >>= value;
            }
            if (name == "compatibilityMode")
                census.compatibilityMode = ToQString(value);
        }
    }
}

// The fonts the office has, asked once: every office here is the same installation, and
// listing them costs more than counting everything else in a document.
QSet<QString> InstalledFonts(const UnoServices &office)
{
    // Static and shared by every call on every thread. The mutex makes the first listing happen
    // once, and later calls only copy the set.
    static std::mutex mutex;
    static std::optional<QSet<QString>> installed;
    std::lock_guard lock(mutex);
    if (!installed) {
        const Reference<css::awt::XDevice> device
            = css::awt::Toolkit::create(office.context)->createScreenCompatibleDevice(1, 1);
        QSet<QString> names;
        const uno::Sequence<css::awt::FontDescriptor> fonts = device->getFontDescriptors();
        for (const auto &font : fonts)
            names.insert(ToQString(font.Name));
        installed = std::move(names);
    }
    // If listing throws, installed stays unset, so a later call tries again.
    return *installed;
}

// The fonts the document names that the office does not have.
void FindMissingFonts(const QStringList &used, const UnoServices &office, Census &census)
{
    // Without a component context no toolkit can be made, so missingFonts is left as it was.
    if (!office.context.is())
        return;
    const QSet<QString> installed = InstalledFonts(office);
    QStringList missing;
    for (const QString &font : used) {
        // "Times;Times New Roman": any of the names will do.
        const QStringList names = font.split(u';', Qt::SkipEmptyParts);
        // A value made only of separators splits to nothing and is ignored. Otherwise a font is
        // missing only if none of its names is installed, and it is reported by its first name:
        // for Foo;Bar with only Bar installed, nothing is reported.
        if (!names.isEmpty()
            && std::none_of(names.begin(), names.end(), [&](const QString &n) { return installed.contains(n); }))
            missing << names.first();
    }
    // Two entries with the same first name are reported once, and the list comes out in sorted
    // order.
    missing.removeDuplicates();
    missing.sort();
    census.missingFonts = missing;
}

} // namespace

bool HoldsVbaProject(const Reference<css::lang::XComponent> &component)
{
    const Reference<css::document::XStorageBasedDocument> document(component, UNO_QUERY);
    // A component without storage-based access has no storage to check, so it reports no project.
    const Reference<css::embed::XStorage> storage = document.is() ? document->getDocumentStorage() : nullptr;
    return storage.is() && storage->hasByName(VbaStorage);
}

void RemoveVbaProject(const Reference<css::lang::XComponent> &component)
{
    const Reference<css::document::XStorageBasedDocument> document(component, UNO_QUERY);
    const Reference<css::embed::XStorage> storage = document.is() ? document->getDocumentStorage() : nullptr;
    // The element is removed only when present, so a second call does nothing.
    if (storage.is() && storage->hasByName(VbaStorage))
        storage->removeElement(VbaStorage);
}

OfficeWork CensusWork(Reference<css::lang::XComponent> component, bool scan, std::optional<QStringList> fonts,
                      std::shared_ptr<Census> census)
{
    // Everything is captured by value so the work can run later on the office's thread; census is
    // shared, so the caller reads the counts once the work has run.
    return [component, scan, fonts, census](const UnoServices &office) {
        const Reference<uno::XInterface> model(component, UNO_QUERY);
        // A count the document refuses is left out; a gone office ends the work.
        const auto take = [&](const auto &count) {
            try {
                count();
            } catch (const css::lang::DisposedException &) {
                // A disposed document or office ends the whole work, and whatever counts were
                // already written stay in census.
                throw;
            } catch (const uno::Exception &) {
            }
        };
        take([&] { CountStatistics(model, *census); });
        take([&] { CountCollections(model, *census); });
        take([&] { CountHeadings(model, *census); });
        take([&] { CountFields(model, *census); });
        take([&] { CountObjects(model, *census); });
        take([&] { CountHeadersFooters(model, *census); });
        take([&] { CountProperties(model, *census); });
        take([&] { CountMacros(component, *census); });
        take([&] { ListLinks(model, *census); });
        // What only a scan reports: the .docx's compatibility mode, the fonts.
        if (!scan)
            return;
        take([&] { ReadCompatibilityMode(model, *census); });
        // Missing fonts are looked for only when the caller passed the document's font names.
        if (fonts)
            take([&] { FindMissingFonts(*fonts, office, *census); });
    };
}

} // namespace lindquell
