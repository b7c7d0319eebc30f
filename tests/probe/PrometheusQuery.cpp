/*
 * Sends one instant query to Prometheus over HTTP and flattens the JSON answer into a map from
 * instance label to value text.
 */
#include "PrometheusQuery.h"

#include <httplib.h>

#include <chrono>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

std::map<std::string, std::string> queryByInstance(const std::string& host, int port,
                                                   const std::string& query) {
  httplib::Client client(host, port);
  client.set_read_timeout(std::chrono::seconds(5));
  // The query is pasted into the URL as it stands, so callers must percent-encode it first.
  const auto res = client.Get(("/api/v1/query?query=" + query).c_str());
  std::map<std::string, std::string> values;
  if (!res || res->status != 200)
    return values;
  const QJsonObject doc = QJsonDocument::fromJson(QByteArray::fromStdString(res->body)).object();
  for (const QJsonValue& sample : doc["data"].toObject()["result"].toArray()) {
    const QJsonObject s = sample.toObject();
    // Element 0 is the timestamp and 1 the value as text. Samples sharing an instance overwrite
    // each other, and the last one stays.
    values[s["metric"].toObject()["instance"].toString().toStdString()] =
        s["value"].toArray()[1].toString().toStdString();
  }
  return values;
}
