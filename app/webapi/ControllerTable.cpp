#include "ControllerTable.h"

#include "httpserver/HttpRequestHandler.h"

ControllerTable ControllerTable::standard()
{
    // Each controller adds its line here as it lands, for example
    //   table.list = [] { return std::make_unique<ListController>(); };
    ControllerTable table;
    return table;
}
