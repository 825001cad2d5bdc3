// Two controls on one page, "Tarvox1" and "Tarvox2": the first asks. Only
// its OnRecvData may fire, once; the second, which asked nothing, gets no
// event and the no-history answer from ReqLastData. Arguments: the request
// (escape()d, so that any character passes the command line) and how long
// to wait (ms).
var received = null;
var first_events = 0;
var second_events = 0;

function Tarvox1_OnRecvData(RecvData) {
  first_events++;
  received = RecvData;
  Container.Echo("Tarvox1 OnRecvData " + escape(RecvData));
}

function Tarvox2_OnRecvData(RecvData) {
  second_events++;
  Container.Echo("Tarvox2 OnRecvData " + escape(RecvData));
}

Container.Echo("ReqVan " + Tarvox1.ReqVan(unescape(Container.Argument(0))));
var limit = Number(Container.Argument(1));
for (var waited = 0; received === null && waited < limit; waited += 100) {
  Container.Wait(100);
}
// A little longer: a second event, on either control, would show here.
Container.Wait(1000);
Container.Echo("events " + first_events + " " + second_events);
Container.Echo("Tarvox2 ReqLastData " + escape(Tarvox2.ReqLastData()));
Container.Echo("Tarvox1 ReqLastData " + escape(Tarvox1.ReqLastData()));
