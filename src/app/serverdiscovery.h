#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class QWidget;
class ProgressDialog;

// One SRV record, as the lookup reports it.
struct ServiceRecord
{
    quint16 priority = 0;
    QString target;
    quint16 port = 0;
};

// The server box's entries: records of priority 0 left out, the largest priority first,
// "target" for port 443 and "target:port" for any other.
QStringList serverEntries(const QList<ServiceRecord> &records);

// Looks the SRV name up behind a progress dialog (kept in *progressDialog while it runs) and
// returns the entries; on failure tells the user in a box and returns none. An empty name
// looks nothing up.
QStringList lookUpApiServers(const QString &srvName, QWidget *parent,
                             ProgressDialog **progressDialog);
