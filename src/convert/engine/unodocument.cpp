// The document work, run on the office's main thread (see unodocument.h).
#include "convert/engine/unodocument.h"

#include "convert/engine/officebridge.h"
#include "convert/engine/unocensus.h"

#include <QUrl>

#include <vector>

#include <com/sun/star/beans/NamedValue.hpp>
#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/document/MacroExecMode.hpp>
#include <com/sun/star/document/UpdateDocMode.hpp>
#include <com/sun/star/frame/Desktop.hpp>
#include <com/sun/star/frame/XModel.hpp>
#include <com/sun/star/frame/XStorable.hpp>
#include <com/sun/star/lang/DisposedException.hpp>
#include <com/sun/star/task/PasswordRequest.hpp>
#include <com/sun/star/task/XInteractionAbort.hpp>
#include <com/sun/star/task/XInteractionPassword.hpp>
#include <com/sun/star/util/XCloseable.hpp>

using namespace Qt::StringLiterals;
namespace uno = css::uno;
using rtl::OUString;
using uno::Reference;

namespace lindquell {

namespace {

css::beans::PropertyValue Property(const char *name, const uno::Any &value)
{
    css::beans::PropertyValue p;
    p.Name = OUString::createFromAscii(name);
    p.Value = value;
    return p;
}

QString ImportFilter(const Reference<css::lang::XComponent> &component)
{
    const Reference<css::frame::XModel> model(component, uno::UNO_QUERY);
    QString filter;
    if (!model.is())
        return filter;
    // Reads back the filter the office actually used from the model's load arguments. An empty
    // result means no model, or no FilterName string among them.
    const uno::Sequence<css::beans::PropertyValue> loaded = model->getArgs();
    for (const auto &arg : loaded) {
        OUString name;
        if (arg.Name == "FilterName" && (arg.Value >>= name))
            filter = ToQString(name);
    }
    return filter;
}

} // namespace

OUString ToOUString(const QString &s)
{
    // Both types hold UTF-16 code units, so the buffer is reinterpreted and copied as is, with the
    // length passed explicitly.
    return OUString(reinterpret_cast<const sal_Unicode *>(s.utf16()), s.size());
}

QString ToQString(const OUString &s)
{
    return QString(reinterpret_cast<const QChar *>(s.getStr()), s.getLength());
}

OUString FileUrl(const QString &path)
{
    // FullyEncoded percent-encodes characters such as spaces, giving the office a well-formed file
    // URL.
    return ToOUString(QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded));
}

void AbortingInteractionHandler::handle(const Reference<css::task::XInteractionRequest> &request)
{
    if (!request.is())
        return;
    const uno::Any what = request->getRequest();
    const uno::Sequence<Reference<css::task::XInteractionContinuation>> continuations = request->getContinuations();
    // A password request gets the next untried password, one per request; once they are used up,
    // or if none were given, it falls through to the abort below like any other request.
    if (cppu::UnoType<css::task::PasswordRequest>::get().isAssignableFrom(what.getValueType())) {
        passwordRequested = true;
        const int next = passwordsTried;
        if (m_passwords && next < m_passwords->size()) {
            for (const auto &continuation : continuations) {
                const Reference<css::task::XInteractionPassword> answer(continuation, uno::UNO_QUERY);
                if (answer.is()) {
                    // This is counted before answering, so the next request for the same document
                    // moves on to the following password.
                    passwordsTried = next + 1;
                    answer->setPassword(ToOUString(m_passwords->at(next)));
                    answer->select();
                    return;
                }
            }
        }
    }
    // Every other request is aborted. If no abort continuation is offered, the handler returns
    // without selecting anything.
    for (const auto &continuation : continuations) {
        Reference<css::task::XInteractionAbort> abort(continuation, uno::UNO_QUERY);
        if (abort.is()) {
            abort->select();
            return;
        }
    }
}

OfficeWork OpenWork(const QString &path, std::shared_ptr<UnoDocument> document,
                    rtl::Reference<AbortingInteractionHandler> handler, std::shared_ptr<QString> filter)
{
    return [url = FileUrl(path), document, handler, filter](const UnoServices &office) {
        // The document is loaded hidden and read-only, with macros never run and links not
        // updated, and every interaction goes to the handler.
        std::vector<css::beans::PropertyValue> args{
            Property("Hidden", uno::Any(true)),
            Property("ReadOnly", uno::Any(true)),
            Property("MacroExecutionMode", uno::Any(css::document::MacroExecMode::NEVER_EXECUTE)),
            Property("UpdateDocMode", uno::Any(css::document::UpdateDocMode::NO_UPDATE)),
            Property("InteractionHandler", uno::Any(Reference<css::task::XInteractionHandler>(handler.get()))),
        };
        // An empty filter lets the office detect the format. After loading, *filter is overwritten
        // with the filter actually used, so the caller learns it in both cases.
        if (!filter->isEmpty())
            args.push_back(Property("FilterName", uno::Any(ToOUString(*filter))));
        const Reference<css::lang::XComponent> component = office.desktop->loadComponentFromURL(
            url, OUString("_blank"), 0, uno::Sequence<css::beans::PropertyValue>(args.data(), sal_Int32(args.size())));
        if (!component.is())
            throw WorkFailure{u"LibreOffice cannot read this file"_s};
        document->component = component;
        *filter = ImportFilter(component);
    };
}

namespace {

// A password for the output: .doc takes it plain; .docx must be given encryption data,
// since a plain one is silently ignored there and the file written unencrypted.
css::beans::PropertyValue Protection(const Office::Store &how)
{
    if (!how.ooxmlEncryption)
        return Property("Password", uno::Any(ToOUString(how.password)));
    css::beans::NamedValue data[2];
    data[0].Name = "OOXPassword";
    data[0].Value <<= ToOUString(how.password);
    data[1].Name = "CryptoType";
    data[1].Value <<= OUString("StrongEncryptionDataSpace");
    return Property("EncryptionData", uno::Any(uno::Sequence<css::beans::NamedValue>(data, 2)));
}

} // namespace

OfficeWork StoreWork(Reference<css::lang::XComponent> component, const QString &file, const Office::Store &how,
                     std::shared_ptr<Office::Stored> stored)
{
    return [component, url = FileUrl(file), how, stored](const UnoServices &) {
        const Reference<css::frame::XStorable> storable(component, uno::UNO_QUERY);
        if (!storable.is())
            throw WorkFailure{u"the document cannot be stored"_s};
        // hadMacros is set before the refusal check, so when refuseMacros returns early without
        // writing, the caller can still tell why.
        stored->hadMacros = HoldsVbaProject(component);
        if (stored->hadMacros && how.refuseMacros)
            return;
        if (stored->hadMacros && how.removeMacros)
            RemoveVbaProject(component);
        // The macro-enabled filter is chosen only when the project is present, is kept, and such a
        // filter was given; with removeMacros set, withMacros is false and the plain filter is
        // used.
        stored->withMacros = stored->hadMacros && !how.removeMacros && !how.filterWithMacros.isEmpty();
        std::vector<css::beans::PropertyValue> args{
            Property("FilterName", uno::Any(ToOUString(stored->withMacros ? how.filterWithMacros : how.filter))),
            Property("Overwrite", uno::Any(true)),
        };
        // With an empty password no protection argument is added at all.
        if (!how.password.isEmpty())
            args.push_back(Protection(how));
        storable->storeToURL(url, uno::Sequence<css::beans::PropertyValue>(args.data(), sal_Int32(args.size())));
    };
}

OfficeWork CloseWork(Reference<css::lang::XComponent> component)
{
    return [component](const UnoServices &) {
        const Reference<css::util::XCloseable> closeable(component, uno::UNO_QUERY);
        // A component that cannot be closed is disposed; a close that fails with any other UNO
        // exception is followed by a dispose as well.
        try {
            if (closeable.is())
                closeable->close(true);
            else
                component->dispose();
        } catch (const css::lang::DisposedException &) {
            // A disposed component needs no further cleanup, and the exception is passed on to the
            // caller.
            throw;
        } catch (const uno::Exception &) {
            component->dispose();
        }
    };
}

} // namespace lindquell
