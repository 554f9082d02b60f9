// The numbers of a real entry order's record as the broker may write them: a part
// filled and then cancelled order keeps the lots it bought whether its filled
// quantity comes as a number or as text, and a quantity that does not read never
// drops the order.
#include "broker/kite_app.h"
#include "entry/entry_env.h"
#include "support/tiny_http.h"

#include <memory>

namespace {

// NIFTY CE ITM 22000, three lots ordered under the id 1001, waiting for the broker.
class CancelledRecord : public EntryShell {
protected:
    std::unique_ptr<TinyHttp> broker;

    void SetUp() override {
        EntryShell::SetUp();
        if (HasFatalFailure())
            return;
        GUI->leg[NF].G_Value = 22030.0;
        quote(NF, 22000, "CE", 149.0, 150.0);
        request(NF, "CE", "ITM", 22000);
        LegFields &f = JOL->leg[NF];
        f.OPT_Trade_Symbol = "NIFTY22000CE";
        f.Intreasted_Trade = true;
        f.BuyQty = 3;
        f.Investment = 29250.0;
        f.Product = "MIS";
        f.Price_Try = 154.5;
        f.buyOrder = Orders::placed(f.buyOrder, {}, QString("1001"));
        JOL->MY_TRADE = "REAL";
    }

    void TearDown() override {
        kite.reset();
        broker.reset();
        EntryShell::TearDown();
    }

    // The broker answers every request with the day's orders: order 1001 cancelled
    // after `filled` (a JSON value as written) units at 101.5.
    void orderBookSays(const QString &filled) {
        broker = std::make_unique<TinyHttp>(
            QString(R"({"status":"success","data":[{"order_id":"1001","tradingsymbol":"NIFTY22000CE",)"
                    R"("transaction_type":"BUY","quantity":195,"status":"CANCELLED","average_price":101.5,)"
                    R"("filled_quantity":%1}]})")
                .arg(filled));
        qputenv("JOL_OMS_HOST", broker->url().toLocal8Bit());
        kite = std::make_unique<KiteApp>("sandbox+demo/token==", "AB1234");
    }
};

} // namespace

// The filled quantity as the record writes it: a JSON number, or text.
class PartFill : public CancelledRecord, public ::testing::WithParamInterface<const char *> {};

TEST_P(PartFill, KeepsTheLotsBought) {
    orderBookSays(GetParam());
    EntryCycle(NF);
    const LegFields &f = JOL->leg[NF];
    EXPECT_TRUE(f.LEG);
    EXPECT_FALSE(f.OrderID_Buy().has_value());
    EXPECT_EQ(f.BuyQtyTr, LotQty::whole(2, 65));
    EXPECT_DOUBLE_EQ(f.BuyPrice, 101.5);
    EXPECT_TRUE(console().contains("Order Cancelled after a partial fill, 2-Lot(s) bought at 101.5 are kept"))
        << console().toStdString();
    EXPECT_FALSE(console().contains("OPEN Order Cancelled in"));
}

INSTANTIATE_TEST_SUITE_P(NumberOrText, PartFill, ::testing::Values("130", R"("130")"));

TEST_F(CancelledRecord, AFilledQuantityThatDoesNotReadKeepsTheOrderFollowed) {
    orderBookSays(R"("many")");
    // A failed read, reported once, and read again each pass; not a failed pass.
    EntryCycle(NF);
    EntryCycle(NF);
    const LegFields &f = JOL->leg[NF];
    EXPECT_FALSE(JOL->TT_Exception_Flag);
    EXPECT_EQ(countOf("Not getting Order Status/Information from Zerodha"), 1);
    EXPECT_EQ(f.OrderID_Buy().value_or(QString()), "1001");
    EXPECT_FALSE(f.LEG);
    EXPECT_FALSE(f.SharedPVar.empty());
    EXPECT_FALSE(console().contains("OPEN Order Cancelled in"));
}
