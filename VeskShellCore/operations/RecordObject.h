#pragma once

#include <QCoro/QCoroTask>
#include <QJsonObject>

namespace vesk {

// The JSON object of a record an operation is still working on: what the bridge answers and
// the broker prints.
template <class Record>
QCoro::Task<QJsonObject> recordObject(QCoro::Task<Record> running)
{
    const Record record = co_await running;
    co_return record.toJson();
}

// The JSON object of a record an operation has finished, as a task like the others.
template <class Record>
QCoro::Task<QJsonObject> recordNow(Record record)
{
    co_return record.toJson();
}

} // namespace vesk
