// The type and status badges of the grid and of the drawer's header.
const TINTE: Record<string, string> = {
  verde: 'bg-green-900/50 text-green-300',
  rojo: 'bg-red-900/50 text-red-300',
  azul: 'bg-blue-900/60 text-blue-300',
  morado: 'bg-purple-900/50 text-purple-300',
  amarillo: 'bg-yellow-900/50 text-yellow-300',
  ninguno: 'bg-slate-800 text-slate-300',
};
const POR_TIPO: Record<string, string> = {
  Ingreso: 'verde',
  Egreso: 'rojo',
  Traslado: 'azul',
  Nomina: 'morado',
  Pago: 'amarillo',
};
const POR_ESTATUS: Record<string, string> = { Vigente: 'verde', Cancelado: 'rojo' };

function Insignia({ texto, tinte }: { texto: string; tinte: string }) {
  return <span className={`inline-block rounded-full px-2 py-0.5 text-xs font-medium ${TINTE[tinte]}`}>{texto}</span>;
}

export function InsigniaTipo({ tipo }: { tipo: string }) {
  return <Insignia texto={tipo === 'Nomina' ? 'Nómina' : tipo} tinte={POR_TIPO[tipo] ?? 'ninguno'} />;
}

export function InsigniaEstatus({ estatus }: { estatus: string }) {
  return <Insignia texto={estatus} tinte={POR_ESTATUS[estatus] ?? 'ninguno'} />;
}
