/*
 * Turns a DNS SRV lookup into an ordered list of server entries. The lookup is asynchronous, but
 * the caller waits in the dialog's own event loop until the lookup finishes or the dialog is
 * closed. The records are then filtered and sorted, or the error is shown.
 */
#include "serverdiscovery.h"

#include "progressdialog.h"

#include <QCoreApplication>
#include <QDnsLookup>
#include <QMessageBox>

#include <algorithm>

QStringList serverEntries(const QList<ServiceRecord> &records)
{
    // The stable sort keeps the reply's order among equals: a (10), b (20), c (0), d (10) give b,
    // a, d.
    QList<QPair<quint16, QString>> working;
    for (const ServiceRecord &record : records) {
        if (record.priority == 0)
            continue; // out of use
        QString entry = record.target;
        if (record.port != 443)
            entry += QLatin1Char(':') + QString::number(record.port);
        working.append({record.priority, entry});
    }
    // The largest priority first: a deliberate reversal of the usual SRV order.
    std::stable_sort(working.begin(), working.end(),
                     [](const auto &a, const auto &b) { return a.first > b.first; });
    QStringList entries;
    for (const auto &pair : qAsConst(working))
        entries.append(pair.second);
    return entries;
}

QStringList lookUpApiServers(const QString &srvName, QWidget *parent,
                             ProgressDialog **progressDialog)
{
    if (srvName.isEmpty())
        return {};

    QDnsLookup lookup;
    auto *dialog = new ProgressDialog(parent);
    *progressDialog = dialog;
    dialog->setAbortable(false);
    dialog->setWindowTitle(QCoreApplication::translate("MainWindow", "Checking API servers…"));
    // Connected before the lookup starts, so its end cannot be missed and leave exec() waiting.
    QObject::connect(&lookup, &QDnsLookup::finished, dialog, &QDialog::accept);
    lookup.setType(QDnsLookup::SRV);
    lookup.setName(srvName);
    lookup.lookup();
    dialog->exec();
    // Escape closes the dialog even without a button; aborting then sets a cancellation error, so
    // the box below appears.
    if (!lookup.isFinished())
        lookup.abort();

    QStringList entries;
    if (lookup.error() != QDnsLookup::NoError) {
        QMessageBox box(QMessageBox::Critical, QCoreApplication::translate("MainWindow", "Error"),
                        QCoreApplication::translate("MainWindow", "DNS lookup failed: %1")
                            .arg(lookup.errorString()),
                        QMessageBox::Ok, parent);
        box.setTextFormat(Qt::PlainText);
        box.exec();
    } else {
        QList<ServiceRecord> records;
        for (const QDnsServiceRecord &record : lookup.serviceRecords())
            records.append({record.priority(), record.target(), record.port()});
        entries = serverEntries(records);
    }
    // Deleted now, since the parent would otherwise keep one dialog per lookup.
    delete dialog;
    *progressDialog = nullptr;
    return entries;
}
