// A page's script beside the control "Tarvox1", as a POS page holds it: it
// hands a request over, waits for the answer event, then asks for the last
// answer. The container binds Tarvox1_OnRecvData to the control's event and
// passes the arguments: the request and how long to wait (ms).
var received = null;
var events = 0;

function Tarvox1_OnRecvData(RecvData) {
  events++;
  received = RecvData;
  Container.Echo("OnRecvData " + escape(RecvData));
}

var request = Container.Argument(0);
Container.Echo("ReqVan " + Tarvox1.ReqVan(request));
var limit = Number(Container.Argument(1));
for (var waited = 0; received === null && waited < limit; waited += 100) {
  Container.Wait(100);
}
// A little longer: a second event would show here.
Container.Wait(600);
Container.Echo("events " + events);
Container.Echo("ReqLastData " + escape(Tarvox1.ReqLastData()));
