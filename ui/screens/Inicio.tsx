// The start screen at "/": greeting, e.firma expiry warning, the month's summary, the saved
// e.firmas and quick links. Each time it is shown it loads the CFDI list again, so CFDIs stored
// since (a download, an import) count at once.
import { useEffect } from 'react';
import { Link } from 'react-router';
import {
  ChartNoAxesColumn,
  Download,
  FileCheck,
  FileSpreadsheet,
  FileText,
  GitMerge,
  ShieldAlert,
  TrendingDown,
  TrendingUp,
  TriangleAlert,
  Users,
  Wallet,
} from 'lucide-react';
import { obtener_cfdis } from '../lib/commands';
import { cuenta, formatEntero, formatMoney } from '../lib/format';
import { useCfdiStore } from '../stores/cfdiStore';
import { useFielStore } from '../stores/fielStore';
import { avisoVencimiento, mesActual, resumenMes, saludo } from './inicio/calc';

export { saludo };

const ACCESOS = [
  { ruta: '/descarga', label: 'Descarga Masiva', icono: Download, desc: 'Obtener CFDIs del SAT' },
  { ruta: '/facturas', label: 'Facturas', icono: FileText, desc: 'Consultar y filtrar CFDIs' },
  { ruta: '/reportes', label: 'Reportes IVA / ISR', icono: ChartNoAxesColumn, desc: 'Resumen fiscal mensual' },
  { ruta: '/conciliacion', label: 'Conciliación PPD', icono: GitMerge, desc: 'Facturas pendientes de pago' },
  { ruta: '/nomina', label: 'Nómina', icono: Users, desc: 'Resumen de nómina' },
  { ruta: '/diot', label: 'DIOT', icono: Wallet, desc: 'Declaración informativa' },
  { ruta: '/listas', label: 'Listas Negras', icono: ShieldAlert, desc: 'Alertas SAT 69-B' },
  { ruta: '/exportar', label: 'Exportar Excel', icono: FileSpreadsheet, desc: 'Reportes detallados' },
];

const TINTES = {
  verde: 'border-green-800 bg-green-950/40 text-green-300',
  rojo: 'border-red-800 bg-red-950/40 text-red-300',
  morado: 'border-purple-800 bg-purple-950/40 text-purple-300',
  neutro: 'border-slate-700 bg-slate-800/50 text-slate-200',
};

function Tarjeta({ label, valor, linea, tinte }: { label: string; valor: string; linea?: string; tinte: keyof typeof TINTES }) {
  return (
    <div className={`@container min-w-0 rounded-xl border p-4 ${TINTES[tinte]}`} data-testid={`tarjeta-${label}`}>
      <div className="text-xs text-secundario">{label}</div>
      {/* The type follows the card's width, so the longest figure ("$999,999,999.99") fits. */}
      <div className="mt-1 font-mono text-[clamp(0.75rem,10cqi,1.25rem)] font-bold whitespace-nowrap">{valor}</div>
      {linea && <div className="mt-1 text-xs text-secundario">{linea}</div>}
    </div>
  );
}

const Encabezado = ({ children }: { children: string }) => (
  <h2 className="mb-2 text-xs font-semibold tracking-wide text-tenue uppercase">{children}</h2>
);

export function Inicio() {
  const fielInfo = useFielStore((s) => s.fielInfo);
  const rfc = useFielStore((s) => s.rfcActivo);
  const fieles = useFielStore((s) => s.fieles);
  const cfdis = useCfdiStore((s) => s.cfdis);
  const setCfdis = useCfdiStore((s) => s.setCfdis);

  useEffect(() => {
    let vigente = true;
    obtener_cfdis()
      .then((lista) => vigente && setCfdis(lista))
      // A failed load keeps the list the page already holds.
      .catch(() => {});
    return () => {
      vigente = false;
    };
  }, [setCfdis]);

  const now = new Date();
  const mes = mesActual(now);
  const aviso = fielInfo ? avisoVencimiento(fielInfo.fecha_vencimiento, now) : null;
  const r = rfc ? resumenMes(cfdis, rfc, mes.clave) : null;
  const neto = r ? formatMoney(r.neto, 'MXN') : '';
  const negativo = neto.startsWith('-');

  return (
    <section className="mx-auto flex max-w-[896px] flex-col gap-6 p-6">
      <header>
        <h1 className="text-2xl font-bold text-slate-100">{saludo(now.getHours(), fielInfo?.nombre)}</h1>
        <p className="text-sm text-secundario">
          {rfc ? `RFC activo: ${rfc} · ${mes.etiqueta}` : 'Carga una e.firma para comenzar'}
        </p>
      </header>

      {aviso && (
        <div
          role="alert"
          className={`flex items-start gap-3 rounded-xl border p-4 ${
            aviso.rojo ? 'border-red-800 bg-red-950/50 text-red-300' : 'border-amber-800 bg-amber-950/50 text-amber-300'
          }`}
        >
          <TriangleAlert size={20} className="mt-0.5 shrink-0" />
          <div>
            <p className="font-medium">{aviso.texto}</p>
            <p className="text-sm opacity-75">{aviso.detalle}</p>
          </div>
        </div>
      )}

      {!fielInfo && (
        <div className="flex flex-col items-center gap-2 rounded-xl border border-blue-800 bg-blue-950/40 p-8 text-center">
          <FileCheck size={32} className="text-blue-400" />
          <p className="font-medium text-slate-100">No hay e.firma cargada</p>
          <p className="text-sm text-secundario">Carga tu e.firma para comenzar a gestionar tus CFDIs.</p>
          <Link to="/descarga" className="mt-2 flex items-center gap-2 rounded-lg bg-blue-600 px-4 py-2 text-sm text-white hover:bg-blue-500">
            <Download size={16} />
            Cargar e.firma
          </Link>
        </div>
      )}

      {r && (
        <div data-testid="resumen-mes">
          <Encabezado>{mes.etiqueta}</Encabezado>
          <div className="grid grid-cols-2 gap-3 sm:grid-cols-4">
            <Tarjeta label="Ingresos vigentes" valor={formatMoney(r.ingresos, 'MXN')} linea={cuenta(r.cfdis, 'CFDI', 'CFDIs', formatEntero)} tinte="verde" />
            <Tarjeta label="Gastos vigentes" valor={formatMoney(r.gastos, 'MXN')} tinte="rojo" />
            <Tarjeta label="Nómina vigente" valor={formatMoney(r.nomina, 'MXN')} tinte="morado" />
            <Tarjeta label="Cancelados" valor={String(r.cancelados)} linea="en el mes" tinte={r.cancelados > 0 ? 'rojo' : 'neutro'} />
          </div>
          <div className="mt-3 flex items-center justify-between rounded-xl border border-slate-700 bg-slate-800/50 p-4">
            <span className="text-sm text-slate-300">Saldo neto del mes (Ingresos − Gastos − Nómina)</span>
            <span
              data-testid="saldo-neto-mes"
              className={`flex items-center gap-2 font-mono text-lg font-bold ${negativo ? 'text-red-400' : 'text-green-400'}`}
            >
              {negativo ? <TrendingDown size={18} /> : <TrendingUp size={18} />}
              {neto}
            </span>
          </div>
        </div>
      )}

      {fieles.length > 1 && (
        <div>
          <Encabezado>FIELs guardadas</Encabezado>
          <div className="grid grid-cols-2 gap-3">
            {fieles.map((f) => (
              <div
                key={f.id}
                data-testid="fiel-guardada"
                className={`rounded-xl border p-3 ${
                  f.fielInfo.rfc === rfc ? 'border-blue-600 bg-blue-950/50' : 'border-slate-700 bg-slate-800/50'
                }`}
              >
                <div className="font-mono text-sm text-slate-100">{f.fielInfo.rfc}</div>
                <div className="truncate text-xs text-secundario" title={f.fielInfo.nombre}>
                  {f.fielInfo.nombre}
                </div>
              </div>
            ))}
          </div>
        </div>
      )}

      <div>
        <Encabezado>Accesos rápidos</Encabezado>
        <div className="grid grid-cols-2 gap-3 sm:grid-cols-4">
          {ACCESOS.map(({ ruta, label, icono: Icono, desc }) => (
            <Link
              key={ruta}
              to={ruta}
              className="group flex flex-col gap-1 rounded-xl border border-slate-700 bg-slate-800/50 p-4 hover:border-slate-600"
            >
              <Icono size={18} className="text-secundario group-hover:text-blue-400" />
              <span className="text-sm font-medium text-slate-100">{label}</span>
              <span className="text-xs text-tenue">{desc}</span>
            </Link>
          ))}
        </div>
      </div>
    </section>
  );
}
