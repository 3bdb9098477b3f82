#pragma once

class BoxRegistry;
class ValueJson;

// The program's own record adapters and how the tool prints them. Type ids left without an
// adapter here are read generically (type id and fields by number).
void registerDomainRecords(BoxRegistry &registry, ValueJson &json);
