// What a contact search costs beyond reading the contact files at all: a search that matches
// nothing (so every contact is read and tested in full) over 5,000 vCards, next to reading
// every one of those files and unfolding its lines.
//
//   ContactStoreBench [runs]        (default 21 of each, interleaved)
//
// Prints both medians and the search's multiple of the bare reading.

#include "VeskShellCore/operations/VeskContactsOperations.h"
#include "VeskShellCore/platform/VdirContactStore.h"
#include "bench/BenchFigure.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace vesk;

namespace {

// Contacts as an address book holds them: names, a company, two numbers, an e-mail address,
// a postal address, and now and then a custom label.
void fillAddressBook(const QString& root)
{
    VdirContactStore store(root, [](const QString&) {});
    for (int item = 0; item < 5000; ++item) {
        StoreContact contact = store.newContact();
        contact.givenName = QStringLiteral("Given%1").arg(item);
        contact.familyName = QStringLiteral("Família%1").arg(item % 97);
        contact.organizationName = QStringLiteral("Company %1 GmbH").arg(item % 113);
        contact.jobTitle = QStringLiteral("Engineer");
        contact.phoneNumbers = {{QStringLiteral("mobile"), QStringLiteral("+49 170 %1").arg(1000000 + item)},
                                {item % 7 ? QStringLiteral("work") : QStringLiteral("Boat"),
                                 QStringLiteral("+49 30 %1").arg(2000000 + item)}};
        contact.emailAddresses = {{QStringLiteral("work"), QStringLiteral("given%1@example.org").arg(item)}};
        contact.postalAddresses
            = {{QStringLiteral("home"),
                {QStringLiteral("Hauptstraße %1").arg(item % 200), QStringLiteral("Berlin"), QString(),
                 QStringLiteral("10115"), QStringLiteral("Germany"), QStringLiteral("DE")}}};
        store.addContact(contact);
    }
}

double timeBareReading(const QString& folder)
{
    QElapsedTimer timer;
    timer.start();
    qsizetype total = 0;
    for (const QString& name : QDir(folder).entryList({QStringLiteral("*.vcf")}, QDir::Files, QDir::Name)) {
        QFile file(folder + u'/' + name);
        file.open(QIODevice::ReadOnly);
        QByteArray bytes = file.readAll();
        bytes.replace("\r\n ", "").replace("\r\n\t", "");
        total += QString::fromUtf8(bytes).split(QStringLiteral("\r\n")).size();
    }
    if (total == 0)
        std::printf("no lines read\n");
    return double(timer.nsecsElapsed()) / 1e6;
}

double timeSearch(const VeskContactsOperations& operations, const Bundle& bundle)
{
    QElapsedTimer timer;
    timer.start();
    const CapabilityContactsSearchResponse response
        = QCoro::waitFor(operations.searchContacts(QStringLiteral("nobody-by-this-name"), bundle));
    if (!response.contacts.isEmpty())
        std::printf("unexpected match\n");
    return double(timer.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const int runs = argc > 1 ? std::max(20, std::atoi(argv[1])) : 21;
    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("contacts"));
    fillAddressBook(root);

    auto ledger = std::make_shared<PrivacyConsentLedger>(dir.filePath(QStringLiteral("consent.json")));
    ledger->record(CapabilityKind::contacts, PrivacyConsent::authorized);
    const VeskContactsOperations operations(
        std::make_shared<PrivacyConsentAuthority>(ledger),
        [root] { return std::make_shared<VdirContactStore>(root, [](const QString&) {}); },
        [] { return QLocale(QLocale::German, QLocale::Germany); });
    const Bundle bundle(dir.path());

    std::vector<double> bare, search;
    for (int run = 0; run < runs; ++run) {
        bare.push_back(timeBareReading(root + QStringLiteral("/local/default")));
        search.push_back(timeSearch(operations, bundle));
    }
    const double bareMedian = bench::median(bare);
    std::printf("address book of 5000 vCards, %d interleaved runs each\n", runs);
    bench::printFigure("read and unfold median", bareMedian, "ms", "none, the reference");
    bench::printFigure("search matching none", bench::median(search) / bareMedian, "x the reference", "at most 3");
    return 0;
}
